// A reply to a page's post as the view hands it to the web process: the parameters of its reply message
// (wire::kReplyFormat). A long reply's parameters are made, and serialised, off the main thread by whoever
// answers (ScriptMessage::wire_reply), so that the main loop's hand-over is the engine's one copy of bytes
// already laid out.
#pragma once

#include <glib.h>

#include <memory>

#include "tavit/webview/ScriptMessage.h"

namespace tavit::platform::webkitgtk {

// This view's ScriptMessage::wire_reply: the parameters of `reply`, serialised. A text that is UTF-8 is
// taken over without a copy and let go of once serialised, on the calling thread. Any thread.
std::shared_ptr<const webview::WireReply> make_wire_reply(webview::ScriptReply reply);

// The parameters of the reply message for `reply` (a new reference): its wire form's when it has one (made
// by make_wire_reply), otherwise made from its value and error here. A text that is not UTF-8 reaches the
// page with U+FFFD for its faults.
GVariant* reply_parameters(webview::ScriptReply reply);

}  // namespace tavit::platform::webkitgtk
