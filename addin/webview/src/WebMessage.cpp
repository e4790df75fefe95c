/*
 * Encodes the messages posted to the page as JSON objects. Two templates write the shared head,
 * one for page messages and one for control-bar commands, and each encodeValue overload adds its
 * own fields before taking the finished object. A message fits a template by having type() and
 * traceContext, plus subtype() for a command.
 */
#include "tavit/addin/webview/WebMessage.h"

namespace tavit::addin::webview {

namespace {

using common::KeyedEncodingContainer;

// The authorization, slide and timeline messages: "type", then the trace context.
template <class Message>
KeyedEncodingContainer pageMessage(const Message& message) {
    KeyedEncodingContainer container;
    container.encode("type", std::string(message.type()));
    // Without a trace context the key is left out altogether, not written as null.
    container.encodeIfPresent("traceContext", message.traceContext);
    return container;
}

// The control-bar commands: the trace context leads.
template <class Message>
KeyedEncodingContainer controlBarCommand(const Message& message) {
    KeyedEncodingContainer container;
    container.encodeIfPresent("traceContext", message.traceContext);
    container.encode("type", std::string(message.type()));
    // The control-bar commands are told apart by this second key, next to their type.
    container.encode("subtype", std::string(message.subtype()));
    return container;
}

}  // namespace

common::Json encodeValue(const AuthorizationSucceededMessage& message) {
    return pageMessage(message).take();
}

common::Json encodeValue(const AuthorizationFailedMessage& message) {
    auto container = pageMessage(message);
    container.encode("error", message.error);
    // take() gives up the container's content, so a named container is moved from here and must
    // not be used afterwards.
    return std::move(container).take();
}

common::Json encodeValue(const AuthorizationDeletedMessage& message) {
    return pageMessage(message).take();
}

common::Json encodeValue(const CurrentSlideIdChangedMessage& message) {
    // The object is taken first so that slideId can be set on it directly in both cases: a message
    // without a slide yields "slideId": null, where encodeIfPresent would drop the key.
    common::Json json = pageMessage(message).take();
    // The page tells "no current slide" from a missing key.
    json["slideId"] = message.slideId ? common::Json(*message.slideId) : common::Json(nullptr);
    return json;
}

common::Json encodeValue(const NavigatedOnTimelineMessage& message) {
    auto container = pageMessage(message);
    container.encode("currentSlideId", message.currentSlideId);
    // Unlike slideId above, an absent index leaves no key behind.
    container.encodeIfPresent("currentTimelineIndex", message.currentTimelineIndex);
    return std::move(container).take();
}

common::Json encodeValue(const SetQaVisibleControlMessage& message) {
    auto container = controlBarCommand(message);
    container.encode("visible", message.visible);
    return std::move(container).take();
}

common::Json encodeValue(const SetJoiningScreenVisibleControlMessage& message) {
    auto container = controlBarCommand(message);
    container.encode("visible", message.visible);
    return std::move(container).take();
}

common::Json encodeValue(const SetPollResultsVisibleControlMessage& message) {
    auto container = controlBarCommand(message);
    container.encode("visible", message.visible);
    return std::move(container).take();
}

common::Json encodeValue(const SetPollLockedControlMessage& message) {
    auto container = controlBarCommand(message);
    container.encode("locked", message.locked);
    return std::move(container).take();
}

common::Json encodeValue(const SetQuestionHighlightedControlMessage& message) {
    auto container = controlBarCommand(message);
    container.encode("highlighted", message.highlighted);
    return std::move(container).take();
}

common::Json encodeValue(const MarkQuestionAnsweredControlMessage& message) {
    // Carries no field of its own; the subtype alone states the command, as it does for restoring
    // a question.
    return controlBarCommand(message).take();
}

common::Json encodeValue(const RestoreQuestionControlMessage& message) {
    return controlBarCommand(message).take();
}

}  // namespace tavit::addin::webview
