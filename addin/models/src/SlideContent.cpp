#include "tavit/addin/models/SlideContent.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

SlideContent decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<SlideContent>) {
    const common::KeyedDecodingContainer container(value, path);
    SlideContent content;
    content.placeholderVersion = container.decodeIfPresent<std::int64_t>("placeholderVersion").value_or(1);
    content.interactionType = container.decode<InteractionType>("interactionType");
    content.interactionImageUrl = container.decodeIfPresent<std::string>("interactionImageUrl");
    content.speakerNotes = container.decodeIfPresent<std::string>("speakerNotes");
    content.footerInfoText = container.decodeIfPresent<std::string>("footerInfoText");
    content.reminderText = container.decodeIfPresent<std::string>("reminderText");
    // The second layout carries its title as an object of its own, kept only in the content's JSON text.
    if (content.placeholderVersion == 1)
        content.title = container.decode<std::string>("title");
    return content;
}

}  // namespace tavit::addin::models
