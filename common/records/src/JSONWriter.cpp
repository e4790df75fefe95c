#include "tavit/common/records/JSONWriter.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include "tavit/common/records/StringCase.h"

namespace tavit::common {

namespace {

// Copies `value` into `Out` (ordered or sorted objects), converting keys on the way. A later member
// whose key converts to an earlier one's replaces its value.
template <class Out>
Out converted(const Json& value, bool snakeCase) {
    switch (value.type()) {
        case Json::value_t::object: {
            Out object = Out::object();
            for (const auto& [key, member] : value.items())
                object[snakeCase ? snakeCaseKey(key) : key] = converted<Out>(member, snakeCase);
            return object;
        }
        case Json::value_t::array: {
            Out array = Out::array();
            for (const auto& element : value)
                array.push_back(converted<Out>(element, snakeCase));
            return array;
        }
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                std::ostringstream text;
                text << number;
                throw EncodingError("Unable to encode the number " + text.str() + " directly in JSON.");
            }
            return Out(number);
        }
        case Json::value_t::number_integer:
            return Out(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return Out(value.get<std::uint64_t>());
        case Json::value_t::boolean:
            return Out(value.get<bool>());
        // Strings are checked for UTF-8 when the document is dumped.
        case Json::value_t::string:
            return Out(value.get<std::string>());
        case Json::value_t::null:
            return Out(nullptr);
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    throw EncodingError("The value has no JSON form.");
}

template <class Out>
std::string dumped(const Out& document, bool prettyPrinted) {
    try {
        return document.dump(prettyPrinted ? 2 : -1, ' ', false, Out::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(std::string("The value is not valid JSON text: ") + error.what());
    }
}

}  // namespace

std::string JSONWriter::write(const Json& document) const {
    const bool snakeCase = keyEncoding == KeyEncoding::convertToSnakeCase;
    try {
        if (sortedKeys)
            return dumped(converted<nlohmann::json>(document, snakeCase), prettyPrinted);
        return dumped(converted<Json>(document, snakeCase), prettyPrinted);
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(std::string("The value is not valid JSON text: ") + error.what());
    }
}

}  // namespace tavit::common
