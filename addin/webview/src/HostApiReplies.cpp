/*
 * Encodes two reply structs as JSON objects under fixed keys. Each function fills a local
 * container and then gives up its contents with take(), so nothing is shared between calls.
 */
#include "tavit/addin/webview/HostApiReplies.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::webview {

common::Json encodeValue(const PresentationPosition& position) {
    common::KeyedEncodingContainer container;
    container.encode("slideId", position.slideId);
    // The key is written only when there is an index, so a position without one carries slideId
    // alone.
    container.encodeIfPresent("timelineIndex", position.timelineIndex);
    // take() is called on an rvalue: the container is spent afterwards and must not be used again.
    return std::move(container).take();
}

common::Json encodeValue(const StartDeviceAuthorizationResponse& response) {
    common::KeyedEncodingContainer container;
    container.encode("userCode", response.userCode);
    container.encode("expiresIn", response.expiresIn);
    container.encode("verificationUriComplete", response.verificationUriComplete);
    return std::move(container).take();
}

}  // namespace tavit::addin::webview
