#include "tavit/common/records/JsonText.h"

#include <string>

namespace tavit::common {

Json parseJsonText(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const Json::parse_error& error) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            std::string("The given data was not valid JSON. ") + error.what());
    } catch (const Json::out_of_range& error) {
        // A number beyond a double's range: the parser reports it as out of range, not as a parse error.
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            std::string("The given data was not valid JSON. ") + error.what());
    }
}

}  // namespace tavit::common
