// The messages between the web view (UI process) and its web-process extension, which owns the pages'
// `window.webkit.messageHandlers.<name>.postMessage` entry points. Shared by both sides.
#pragma once

#include <cstddef>

namespace tavit::platform::webkitgtk::wire {

// Page → view: one post. Parameters "(smssb)": handler name, the body when it is a string (else none),
// the posting frame's document address as the engine loaded it, whether that frame is the main frame.
inline constexpr const char* kPost = "tavit.script-message";
inline constexpr const char* kPostFormat = "(smssb)";
// The view's reply to kPost. Parameters "(ixsa{sms}ms)": the value's kind (see ReplyKind), its number, its
// text, its object (text or null members); an error text that fails the page's call.
inline constexpr const char* kReplyFormat = "(ixsa{sms}ms)";
enum ReplyKind { undefinedValue = 0, nullValue = 1, textValue = 2, numberValue = 3, objectValue = 4 };

// The longest body a page may post. The largest a page sends on purpose is a file it hands over for the
// user to save (exported results, in Base64: some hundreds of kilobytes); 8 MiB is far past it, and a longer
// body is refused in the web process, so it never reaches the view's process.
inline constexpr std::size_t kLongestBody = std::size_t{8} << 20;
// The most posts one page may have waiting for their replies. A page keeps a handful of calls going at
// once (a poll, a sign-in, an insertion); a post past this many is refused at once.
inline constexpr std::size_t kMostWaitingPosts = 64;
// The most bytes of bodies one page, with all its frames, may have waiting for their replies: two bodies at
// the longest. A post that would take the page past it is refused at once, before it is sent, so that the
// view's process never holds more than this of a page's bodies, and never has more than this to copy in
// from one page at a time.
inline constexpr std::size_t kMostWaitingBytes = 2 * kLongestBody;
// The same for every page a view has shown, counted where the bodies arrive: a page the view showed
// earlier, in another web process, may still have posts waiting, and a web process that does not keep the
// bound above gains nothing. Three bodies at the longest.
inline constexpr std::size_t kMostViewWaitingBytes = 3 * kLongestBody;
// What the page's call fails with when one of these limits refuses it.
inline constexpr const char* kBodyTooLong = "The message body is longer than 8388608 bytes";
inline constexpr const char* kTooManyWaiting = "More than 64 messages of this page are waiting for a reply";
inline constexpr const char* kTooManyBytesWaiting =
    "More than 16777216 bytes of this page's messages are waiting for a reply";
inline constexpr const char* kTooManyViewBytesWaiting =
    "More than 25165824 bytes of this view's messages are waiting for a reply";

// Page → view at page creation, and view → page whenever its handlers change: the handler names "(as)".
inline constexpr const char* kHandlers = "tavit.handler-names";
inline constexpr const char* kHandlersFormat = "(as)";

}  // namespace tavit::platform::webkitgtk::wire
