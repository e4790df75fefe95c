/*
 * Reads a request to insert a slide from JSON. The type and the content are required, while the
 * poll details, the timeline and the slide to insert after may be absent.
 */
#include "tavit/addin/models/SlideInsertion.h"

#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

SlideInsertion decodeValue(const common::Json& value, const common::CodingPath& path,
                           common::DecodeAs<SlideInsertion>) {
    const common::KeyedDecodingContainer container(value, path);
    SlideInsertion insertion;
    insertion.type = container.decode<SlideType>("type");
    insertion.pollUuid = container.decodeIfPresent<std::string>("pollUuid");
    insertion.pollQuestionUuid = container.decodeIfPresent<std::string>("pollQuestionUuid");
    insertion.keepPollActive = container.decodeIfPresent<bool>("keepPollActive");
    insertion.timeline = container.decodeIfPresent<std::vector<SlideTimelineItem>>("timeline");
    insertion.content = container.decode<SlideContent>("content");
    insertion.insertAfterSlideId = container.decodeIfPresent<std::string>("insertAfterSlideId");
    // Keeps the content's JSON text beside the decoded form, which does not hold every member: a
    // title is decoded only for placeholderVersion 1.
    insertion.contentJson = common::decodeJSONText(container, "content");
    return insertion;
}

}  // namespace tavit::addin::models
