/*
 * Reads and writes slides and bare slide ids as JSON, and extracts PowerPoint's numeric id from
 * the text id of a slide. Both directions of a slide use the same seven keys, of which only "id"
 * is required.
 */
#include "tavit/addin/models/HostSlide.h"

#include <utility>

#include "tavit/common/records/JsonCoding.h"
#include "tavit/text/DecimalInteger.h"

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
    // An absent timeline stays distinct from an empty list, as it leaves the optional without a
    // value.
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

// Unlike a HostSlide, this form accepts an object without "id" and then holds an empty optional.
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

// Only the text before the first '@' is parsed, so "256@x" gives 256. Without an '@', find returns
// npos and substr takes the whole text, so "256" gives 256 as well.
std::optional<std::int32_t> powerPointSlideId(std::string_view hostSlideId) {
    const std::optional<std::int64_t> value =
        platform::text::parse_decimal_integer(hostSlideId.substr(0, hostSlideId.find('@')));
    // The range is checked on the 64-bit value before it is narrowed: 2147483648 gives an empty
    // optional instead of wrapping to a negative id.
    if (!value || !std::in_range<std::int32_t>(*value)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

}  // namespace tavit::addin::models
