#include "ScriptMessageDeliveries.h"

#include <glib.h>

#include <memory>
#include <utility>

#include "WebKitGtkInternal.h"
#include "tavit/webkitgtk/ScriptReplies.h"

namespace tavit::platform::webkitgtk {

using internal::Post;

namespace {

// A body up to this long is copied at once on the main loop; a longer one on a worker thread, so that the
// main loop never waits while megabytes are read and copied.
constexpr std::size_t kLongestBodyCopiedInPlace = 64 * 1024;

// The body's text (what the engine's message holds, checked as UTF-8 by GLib on the way). Any thread.
void copy_text(Post& post) {
    if (post.body) {
        gsize length = 0;
        const char* text = g_variant_get_string(post.body.get(), &length);
        post.text.emplace(text, length);
    }
}

}  // namespace

std::size_t& internal::body_copies_in_flight() {
    static std::size_t copies = 0;
    return copies;
}

void WebKitGtkWebView::Deliveries::add(std::shared_ptr<Post> post) {
    const bool short_body = !post->body || g_variant_get_size(post->body.get()) <= kLongestBodyCopiedInPlace;
    if (queue.empty() && short_body) {
        copy_text(*post);
        deliver(*post);
        return;
    }
    queue.push_back(std::move(post));
    pump();
}

void WebKitGtkWebView::Deliveries::pump() {
    if (copying || queue.empty()) {
        return;
    }
    copying = true;
    ++internal::body_copies_in_flight();
    const gtk::GObjectRef<GTask> task = gtk::GObjectRef<GTask>::adopt(
        g_task_new(nullptr, nullptr, copied,
                   gtk::HandedData<std::weak_ptr<Deliveries>>::hand_over(
                       std::make_unique<std::weak_ptr<Deliveries>>(weak_from_this()))));
    using HandedPost = gtk::HandedData<std::shared_ptr<Post>>;
    g_task_set_task_data(task.get(),
                         HandedPost::hand_over(std::make_unique<std::shared_ptr<Post>>(queue.front())),
                         &HandedPost::destroy);
    g_task_run_in_thread(task.get(), [](GTask* running, gpointer, gpointer data, GCancellable*) {
        copy_text(**static_cast<std::shared_ptr<Post>*>(data));
        g_task_return_boolean(running, TRUE);
    });
}

void WebKitGtkWebView::Deliveries::copied(GObject*, GAsyncResult*, gpointer data) {
    const auto weak = gtk::HandedData<std::weak_ptr<Deliveries>>::take_back(data);
    --internal::body_copies_in_flight();
    const std::shared_ptr<Deliveries> self = weak->lock();
    if (!self) {
        return;
    }
    self->copying = false;
    const std::shared_ptr<Post> post = std::move(self->queue.front());
    self->queue.pop_front();
    self->deliver(*post);
    self->pump();
}

void WebKitGtkWebView::Deliveries::deliver(Post& post) {
    if (owner == nullptr) {
        return;
    }
    post.body.reset();
    post.handler->did_receive(
        *owner,
        webview::ScriptMessage{post.name, std::move(post.frame), std::move(post.text), &make_wire_reply},
        std::move(post.reply));
}

}  // namespace tavit::platform::webkitgtk
