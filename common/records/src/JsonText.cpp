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
    }
}

}  // namespace tavit::common
