#include "tavit/async/GlibMainExecutor.h"

#include <glib.h>

namespace tavit::platform::async {

struct GlibMainExecutor::Shared {
    const GlibMainExecutor* owner = nullptr;  // identity only
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool scheduled = false;
    bool closed = false;

    static gboolean dispatch(gpointer data) {
        auto& self = *static_cast<std::shared_ptr<Shared>*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(self->mutex);
            batch.swap(self->queue);
            self->scheduled = false;
        }
        detail::RunningScope scope(self->owner);
        for (auto& work : batch) {
            {
                std::lock_guard lock(self->mutex);
                if (self->closed) {
                    break;
                }
            }
            work();
            work = nullptr;
        }
        return G_SOURCE_REMOVE;
    }

    static void release(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }
};

GlibMainExecutor::GlibMainExecutor(GMainContext* context)
    : context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

GlibMainExecutor::~GlibMainExecutor() {
    close();
    g_main_context_unref(context_);
}

void GlibMainExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return;
        }
        shared_->queue.push_back(std::move(work));
        if (shared_->scheduled) {
            return;
        }
        shared_->scheduled = true;
    }
    // An idle source rather than g_main_context_invoke: invoke would run the work inline when posted
    // from the main thread itself.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &Shared::dispatch, new std::shared_ptr<Shared>(shared_), &Shared::release);
    g_source_attach(source, context_);
    g_source_unref(source);
}

bool GlibMainExecutor::running_in_this_thread() const {
    return g_main_context_is_owner(context_) != FALSE || detail::RunningScope::is_running(this);
}

void GlibMainExecutor::close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    dropped.swap(shared_->queue);
}

}  // namespace tavit::platform::async
