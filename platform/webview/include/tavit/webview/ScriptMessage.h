// Pages call native code by posting messages to named handlers that reply (the page awaits a promise).
// These are the values that cross that boundary, independent of the web-view backend.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

struct ScriptReply;

// A reply in the form its backend hands to the page, made ahead of the hand-over (ScriptMessage::wire_reply).
// Opaque to all but the backend that made it.
class WireReply {
  public:
    virtual ~WireReply() = default;
};

// Makes a reply's wire form from the reply, which it takes over; callable on any thread.
using WireReplyMaker = std::function<std::shared_ptr<const WireReply>(ScriptReply)>;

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
    // The backend's maker of a reply's wire form, so that a long reply (megabytes of text) is copied and
    // serialised off the main thread, by whoever answers, and handed over as it is (ScriptReply::wire); empty
    // for a backend that hands replies over from their values alone.
    WireReplyMaker wire_reply = {};
};

// What a reply can carry to the page.
using ScriptObject = std::map<std::string, std::optional<std::string>>;  // text keys; text or null values
using ScriptValue = std::variant<std::nullptr_t, std::string, std::int64_t, ScriptObject>;

struct ScriptReply {
    // Empty: the call resolves with no value (undefined), which the page tells apart from null.
    std::optional<ScriptValue> value;
    // Present: the page's call fails with this text and the value is not used.
    std::optional<std::string> error;
    // Present: the reply made by the message's wire_reply, which the backend hands over instead of value
    // and error (left empty).
    std::shared_ptr<const WireReply> wire = {};

    friend bool operator==(const ScriptReply&, const ScriptReply&) = default;
};

// Called exactly once per message, on the main thread.
using ReplyHandler = std::function<void(ScriptReply)>;

}  // namespace tavit::platform::webview
