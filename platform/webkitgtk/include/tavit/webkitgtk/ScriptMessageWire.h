// The messages between the web view (UI process) and its web-process extension, which owns the pages'
// `window.webkit.messageHandlers.<name>.postMessage` entry points. Shared by both sides.
#pragma once

namespace tavit::platform::webkitgtk::wire {

// Page → view: one post. Parameters "(smssb)": handler name, the body when it is a string (else none),
// the posting frame's document address as the engine loaded it, whether that frame is the main frame.
inline constexpr const char* kPost = "tavit.script-message";
inline constexpr const char* kPostFormat = "(smssb)";
// The view's reply to kPost. Parameters "(ixsa{sms}ms)": the value's kind (see ReplyKind), its number, its
// text, its object (text or null members); an error text that fails the page's call.
inline constexpr const char* kReplyFormat = "(ixsa{sms}ms)";
enum ReplyKind { undefinedValue = 0, nullValue = 1, textValue = 2, numberValue = 3, objectValue = 4 };

// Page → view at page creation, and view → page whenever its handlers change: the handler names "(as)".
inline constexpr const char* kHandlers = "tavit.handler-names";
inline constexpr const char* kHandlersFormat = "(as)";

}  // namespace tavit::platform::webkitgtk::wire
