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

// Outside strings JSON text has neither "<" nor a byte above 0x7F, so every one found is inside a string
// and its escape reads back as the same character.
std::string escapedForScript(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string JSONWriter::write(const Json& document) const {
    const bool snakeCase = keyEncoding == KeyEncoding::convertToSnakeCase;
    try {
        std::string text = sortedKeys ? dumped(converted<nlohmann::json>(document, snakeCase), prettyPrinted)
                                      : dumped(converted<Json>(document, snakeCase), prettyPrinted);
        return escapeForScript ? escapedForScript(text) : text;
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(std::string("The value is not valid JSON text: ") + error.what());
    }
}

}  // namespace tavit::common
