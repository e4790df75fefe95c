// The one-way messages this library posts into its pages (WebViewCoordinator::postMessage). Each kind is a
// plain record whose members are declared in the order its JSON keys are written; "traceContext" is filled
// in by the posting and left out when absent, "slideId" is written as null when absent.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/webview/TraceContext.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::webview {

// What WebViewCoordinator::postMessage requires of its argument. The traceContext member must be a
// modifiable optional, because postMessage takes the message by value and assigns the active
// context to its own copy. type() must be callable on a const message, and encodeValue must return
// exactly common::Json, not something convertible to it. The encodeValue overload is found through
// the message's own namespace, so it has to be declared there.
template <class T>
concept WebMessage = std::copyable<T> && requires(T message, const T constMessage) {
    { constMessage.type() } -> std::convertible_to<std::string_view>;
    { message.traceContext } -> std::convertible_to<std::optional<TraceContext>&>;
    { encodeValue(constMessage) } -> std::same_as<common::Json>;
};

// Narrows WebMessage to messages that also have a subtype. Only the presence of subtype() is
// checked, not that type() is "presenterViewControlBar", so a new control message must return that
// text itself.
template <class T>
concept PresenterViewControlBarMessage = WebMessage<T> && requires(const T message) {
    { message.subtype() } -> std::convertible_to<std::string_view>;
};

struct AuthorizationSucceededMessage {
    // A context set by the caller survives only while no trace is active; otherwise postMessage
    // overwrites it.
    std::optional<TraceContext> traceContext;
    // The view points at a string literal, so it stays valid after the message is gone.
    std::string_view type() const { return "AuthorizationSucceeded"; }
};

struct AuthorizationFailedMessage {
    std::optional<TraceContext> traceContext;
    std::string error;
    std::string_view type() const { return "AuthorizationFailed"; }
};

struct AuthorizationDeletedMessage {
    std::optional<TraceContext> traceContext;
    std::string_view type() const { return "AuthorizationDeleted"; }
};

struct CurrentSlideIdChangedMessage {
    std::optional<TraceContext> traceContext;
    std::optional<std::string> slideId;
    std::string_view type() const { return "CurrentSlideIdChanged"; }
};

struct NavigatedOnTimelineMessage {
    std::optional<TraceContext> traceContext;
    std::string currentSlideId;
    // Absent is different from index 0, the first value an index can take.
    std::optional<std::int64_t> currentTimelineIndex;
    // Begins with a small letter, unlike the authorization and slide messages above; the text is
    // compared as written, so the spelling must not be evened out.
    std::string_view type() const { return "navigatedOnTimeline"; }
};

// The control messages from here on share one type() and are told apart by subtype() alone, so two
// of them must not return the same subtype.
struct SetQaVisibleControlMessage {
    std::optional<TraceContext> traceContext;
    // A message built without setting this carries false, not an unset state.
    bool visible = false;
    std::string_view type() const { return "presenterViewControlBar"; }
    std::string_view subtype() const { return "setQaVisible"; }
};

struct SetJoiningScreenVisibleControlMessage {
    std::optional<TraceContext> traceContext;
    bool visible = false;
    std::string_view type() const { return "presenterViewControlBar"; }
    std::string_view subtype() const { return "setJoiningScreenVisible"; }
};

struct SetPollResultsVisibleControlMessage {
    std::optional<TraceContext> traceContext;
    bool visible = false;
    std::string_view type() const { return "presenterViewControlBar"; }
    std::string_view subtype() const { return "setPollResultsVisible"; }
};

struct SetPollLockedControlMessage {
    std::optional<TraceContext> traceContext;
    bool locked = false;
    std::string_view type() const { return "presenterViewControlBar"; }
    std::string_view subtype() const { return "setPollLocked"; }
};

struct SetQuestionHighlightedControlMessage {
    std::optional<TraceContext> traceContext;
    bool highlighted = false;
    std::string_view type() const { return "presenterViewControlBar"; }
    std::string_view subtype() const { return "setQuestionHighlighted"; }
};

// Carries no question id, so the message itself does not tell which question is meant; the same
// holds for RestoreQuestionControlMessage.
struct MarkQuestionAnsweredControlMessage {
    std::optional<TraceContext> traceContext;
    std::string_view type() const { return "presenterViewControlBar"; }
    std::string_view subtype() const { return "markQuestionAnswered"; }
};

struct RestoreQuestionControlMessage {
    std::optional<TraceContext> traceContext;
    std::string_view type() const { return "presenterViewControlBar"; }
    std::string_view subtype() const { return "restoreQuestion"; }
};

// A message type without an overload in this list does not satisfy WebMessage, and posting it
// fails to compile. A new message therefore needs its struct and its encodeValue together.
common::Json encodeValue(const AuthorizationSucceededMessage& message);
common::Json encodeValue(const AuthorizationFailedMessage& message);
common::Json encodeValue(const AuthorizationDeletedMessage& message);
common::Json encodeValue(const CurrentSlideIdChangedMessage& message);
common::Json encodeValue(const NavigatedOnTimelineMessage& message);
common::Json encodeValue(const SetQaVisibleControlMessage& message);
common::Json encodeValue(const SetJoiningScreenVisibleControlMessage& message);
common::Json encodeValue(const SetPollResultsVisibleControlMessage& message);
common::Json encodeValue(const SetPollLockedControlMessage& message);
common::Json encodeValue(const SetQuestionHighlightedControlMessage& message);
common::Json encodeValue(const MarkQuestionAnsweredControlMessage& message);
common::Json encodeValue(const RestoreQuestionControlMessage& message);

}  // namespace tavit::addin::webview
