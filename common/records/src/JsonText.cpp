#include "tavit/common/records/JsonText.h"

#include <string>

#include "tavit/common/records/JSONValue.h"

namespace tavit::common {

namespace {

DecodingError notJson(const std::string& reason) {
    return DecodingError(DecodingError::Kind::dataCorrupted, {},
                         "The given data was not valid JSON. " + reason);
}

}  // namespace

Json parseJsonText(std::string_view text) {
    // The parser keeps its own stack; the bound is for every later step over the value (copying, writing,
    // destroying, decoding), which goes down one level at a time: the same as a free-form value's.
    const Json::parser_callback_t bounded = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= kJSONValueMaximumDepth) {
            throw notJson("Nested more than " + std::to_string(kJSONValueMaximumDepth) +
                          " arrays or objects deep.");
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), bounded, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const Json::parse_error& error) {
        throw notJson(error.what());
    } catch (const Json::out_of_range& error) {
        // A number beyond a double's range: the parser reports it as out of range, not as a parse error.
        throw notJson(error.what());
    }
}

}  // namespace tavit::common
