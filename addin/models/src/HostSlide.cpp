#include "tavit/addin/models/HostSlide.h"

namespace tavit::addin::models {

HostSlide decodeValue(const common::Json& value, const common::CodingPath& path,
                      common::DecodeAs<HostSlide>) {
    const common::KeyedDecodingContainer container(value, path);
    HostSlide slide;
    slide.id = container.decode<std::string>("id");
    slide.type = container.decodeIfPresent<std::string>("type");
    slide.title = container.decodeIfPresent<std::string>("title");
    slide.pollUuid = container.decodeIfPresent<std::string>("pollUuid");
    slide.pollQuestionUuid = container.decodeIfPresent<std::string>("pollQuestionUuid");
    slide.keepPollActive = container.decodeIfPresent<bool>("keepPollActive");
    slide.timeline = container.decodeIfPresent<std::vector<SlideTimelineItem>>("timeline");
    return slide;
}

common::Json encodeValue(const HostSlide& slide) {
    common::KeyedEncodingContainer container;
    container.encode("id", slide.id);
    container.encodeIfPresent("type", slide.type);
    container.encodeIfPresent("title", slide.title);
    container.encodeIfPresent("pollUuid", slide.pollUuid);
    container.encodeIfPresent("pollQuestionUuid", slide.pollQuestionUuid);
    container.encodeIfPresent("keepPollActive", slide.keepPollActive);
    container.encodeIfPresent("timeline", slide.timeline);
    return std::move(container).take();
}

HostSlideId decodeValue(const common::Json& value, const common::CodingPath& path,
                        common::DecodeAs<HostSlideId>) {
    const common::KeyedDecodingContainer container(value, path);
    return HostSlideId{container.decodeIfPresent<std::string>("id")};
}

common::Json encodeValue(const HostSlideId& slideId) {
    common::KeyedEncodingContainer container;
    container.encodeIfPresent("id", slideId.id);
    return std::move(container).take();
}

}  // namespace tavit::addin::models
