/*
 * Converts a trace context to and from a JSON object with the keys traceId and parentId. Decoding
 * reads both through the plain decode, with no fallback value, and encoding writes both, so the
 * two functions must change together.
 */
#include "tavit/addin/webview/TraceContext.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::webview {

TraceContext decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<TraceContext>) {
    const common::KeyedDecodingContainer container(value, path);
    TraceContext context;
    context.traceId = container.decode<std::string>("traceId");
    context.parentId = container.decode<std::string>("parentId");
    return context;
}

common::Json encodeValue(const TraceContext& context) {
    common::KeyedEncodingContainer container;
    container.encode("traceId", context.traceId);
    container.encode("parentId", context.parentId);
    return std::move(container).take();
}

}  // namespace tavit::addin::webview
