// Pages call native code by posting messages to named handlers that reply (the page awaits a promise).
// These are the values that cross that boundary, independent of the web-view backend.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tavit::platform::webview {

// The security origin of a frame, as the web engine knows it from the document the frame has loaded.
struct SecurityOrigin {
    std::string protocol;  // "https"
    std::string host;
    // 0 when the origin carries no explicit port.
    int port = 0;
};

// The frame that posted a message.
struct FrameInfo {
    bool is_main_frame = false;
    SecurityOrigin security_origin;
};

struct ScriptMessage {
    // The handler the page posted to.
    std::string name;
    // The calling frame, as the web engine identified it. A backend fills it only from the engine's own
    // knowledge of which frame posted (never from anything the page's script wrote), and leaves it empty
    // when it cannot tell; receivers refuse such messages.
    std::optional<FrameInfo> frame_info;
    // The message body when the page posted a string; empty for every other value (an object, a number,
    // null, undefined).
    std::optional<std::string> text_body;
};

// What a reply can carry to the page.
using ScriptObject = std::map<std::string, std::optional<std::string>>;  // text keys; text or null values
using ScriptValue = std::variant<std::nullptr_t, std::string, std::int64_t, ScriptObject>;

struct ScriptReply {
    // Empty: the call resolves with no value (undefined), which the page tells apart from null.
    std::optional<ScriptValue> value;
    // Present: the page's call fails with this text and the value is not used.
    std::optional<std::string> error;

    friend bool operator==(const ScriptReply&, const ScriptReply&) = default;
};

// Called exactly once per message, on the main thread.
using ReplyHandler = std::function<void(ScriptReply)>;

}  // namespace tavit::platform::webview
