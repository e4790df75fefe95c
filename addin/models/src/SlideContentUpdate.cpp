/*
 * Reads a change to a slide's content from JSON: the id, the fields to update and the expected
 * content.
 */
#include "tavit/addin/models/SlideContentUpdate.h"

#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

SlideContentUpdate decodeValue(const common::Json& value, const common::CodingPath& path,
                               common::DecodeAs<SlideContentUpdate>) {
    const common::KeyedDecodingContainer container(value, path);
    SlideContentUpdate update;
    update.id = container.decode<std::string>("id");
    update.updateFields = container.decode<std::vector<SlideContentField>>("updateFields");
    update.expectedContent = container.decode<SlideContent>("expectedContent");
    // The same key is read a second time as text, because SlideContent drops some members, such as
    // the title when placeholderVersion is not 1.
    update.expectedContentJson = common::decodeJSONText(container, "expectedContent");
    return update;
}

}  // namespace tavit::addin::models
