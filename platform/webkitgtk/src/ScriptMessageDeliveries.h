// The posts of a view's pages on their way to their handlers (ScriptMessageDeliveries.cpp): each body counts
// among its view's waiting bytes until its handler answers, and is copied out of the engine's message in
// turn, a long one on a worker thread while the main loop goes on.
//
// Main thread only, but for the copies on worker threads.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"
#include "tavit/webview/ScriptMessage.h"
#include "tavit/webview/UserContentController.h"

namespace tavit::platform::webkitgtk {

namespace internal {

// Bytes of a body counted among a view's waiting bytes, until released (at the latest when it goes).
class HeldBytes {
  public:
    explicit HeldBytes(std::shared_ptr<std::size_t> total) : total_(std::move(total)) {}
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes() { release(); }
    void hold(std::size_t bytes) {
        *total_ += bytes;
        bytes_ += bytes;
    }
    void release() { *total_ -= std::exchange(bytes_, 0); }

  private:
    std::shared_ptr<std::size_t> total_;
    std::size_t bytes_ = 0;
};

// A post on its way to its handler.
struct Post {
    std::shared_ptr<webview::ScriptMessageHandlerWithReply> handler;
    std::string name;
    std::optional<webview::FrameInfo> frame;
    // The body as the engine's message holds it; none when the page posted no string.
    gtk::VariantPtr body;
    // The body's text, once copied out of `body`.
    std::optional<std::string> text;
    webview::ReplyHandler reply;
};

}  // namespace internal

// The posts of a view on their way to their handlers, handed over in the order they came.
struct WebKitGtkWebView::Deliveries : std::enable_shared_from_this<Deliveries> {
    explicit Deliveries(WebKitGtkWebView* view) : owner(view) {}

    void add(std::shared_ptr<internal::Post> post);
    // Copies the first post's body on a worker thread, unless one is being copied already.
    void pump();
    // Back on the main loop: the first post goes to its handler, and the next body is copied.
    static void copied(GObject*, GAsyncResult*, gpointer data);
    void deliver(internal::Post& post);

    // Null once the view is gone: what is still on its way reaches nobody.
    WebKitGtkWebView* owner;
    std::deque<std::shared_ptr<internal::Post>> queue;
    bool copying = false;
};

}  // namespace tavit::platform::webkitgtk
