/*
 * Reads and writes one step of a slide's timeline as JSON, with the same five keys in both
 * directions. Every member is optional, so an empty object decodes to an item with nothing set.
 */
#include "tavit/addin/models/SlideTimelineItem.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

SlideTimelineItem decodeValue(const common::Json& value, const common::CodingPath& path,
                              common::DecodeAs<SlideTimelineItem>) {
    const common::KeyedDecodingContainer container(value, path);
    SlideTimelineItem item;
    item.screen = container.decodeIfPresent<std::string>("screen");
    item.pollQuestionUuid = container.decodeIfPresent<std::string>("pollQuestionUuid");
    // These flags have three states: absent is kept apart from false. Code that reads them must
    // choose its own meaning for a missing flag.
    item.showResults = container.decodeIfPresent<bool>("showResults");
    item.showCorrectAnswers = container.decodeIfPresent<bool>("showCorrectAnswers");
    item.votingLocked = container.decodeIfPresent<bool>("votingLocked");
    return item;
}

common::Json encodeValue(const SlideTimelineItem& item) {
    common::KeyedEncodingContainer container;
    container.encodeIfPresent("screen", item.screen);
    container.encodeIfPresent("pollQuestionUuid", item.pollQuestionUuid);
    container.encodeIfPresent("showResults", item.showResults);
    container.encodeIfPresent("showCorrectAnswers", item.showCorrectAnswers);
    container.encodeIfPresent("votingLocked", item.votingLocked);
    return std::move(container).take();
}

}  // namespace tavit::addin::models
