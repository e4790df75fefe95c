// The part of a web view that routes page messages to native handlers.
//
// Backend contract (how a message's calling frame is known): the engine runs pages in a separate web
// process, and a reply-capable handler of the UI process does not learn there which frame posted. The
// WebKitGTK backend therefore installs a web-process extension that owns the page-side entry point of
// every handler name in every frame; it receives each post in the frame's own script context, reads that
// frame's security origin from the engine (the frame's document URI as the engine loaded it, never a value
// of the page's script), and sends the origin along with the message body to the UI process, which hands
// both to the handler as ScriptMessage::frame_info. A message that arrives without that origin, or from a
// frame the extension could not identify, is delivered with no frame_info, and the receiver refuses it.
#pragma once

#include <memory>
#include <string>

#include "tavit/webview/ScriptMessage.h"

namespace tavit::platform::webview {

// Where a handler's page-side entry point is visible: the page's own script world.
enum class ContentWorld { page };

class UserContentController;

class ScriptMessageHandlerWithReply {
  public:
    virtual ~ScriptMessageHandlerWithReply() = default;
    // On the main thread; the handler answers through `reply`, now or later, exactly once.
    virtual void did_receive(UserContentController& controller, ScriptMessage message,
                             ReplyHandler reply) = 0;
};

class UserContentController {
  public:
    virtual ~UserContentController() = default;
    // The controller keeps the handler until it is removed.
    virtual void add_script_message_handler(std::shared_ptr<ScriptMessageHandlerWithReply> handler,
                                            ContentWorld world, const std::string& name) = 0;
    virtual void remove_all_script_message_handlers() = 0;
};

}  // namespace tavit::platform::webview
