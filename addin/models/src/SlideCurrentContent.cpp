/*
 * Reads and writes the present content of a slide as JSON, using the same three keys in both
 * directions. Only the id is required.
 */
#include "tavit/addin/models/SlideCurrentContent.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

SlideCurrentContent decodeValue(const common::Json& value, const common::CodingPath& path,
                                common::DecodeAs<SlideCurrentContent>) {
    const common::KeyedDecodingContainer container(value, path);
    SlideCurrentContent content;
    content.id = container.decode<std::string>("id");
    // Kept as plain text and not as an InteractionType, so a name that the enum does not know
    // still decodes.
    content.interactionType = container.decodeIfPresent<std::string>("interactionType");
    content.title = container.decodeIfPresent<std::string>("title");
    return content;
}

common::Json encodeValue(const SlideCurrentContent& content) {
    common::KeyedEncodingContainer container;
    container.encode("id", content.id);
    container.encodeIfPresent("interactionType", content.interactionType);
    container.encodeIfPresent("title", content.title);
    return std::move(container).take();
}

}  // namespace tavit::addin::models
