#include "tavit/async/GlibMainExecutor.h"

#include <glib.h>

namespace tavit::platform::async {

// One source for the executor's whole life: post() only marks it ready, which is thread-safe and wakes
// the context, instead of making and attaching a new source for every post.
struct GlibMainExecutor::Shared {
    const GlibMainExecutor* owner = nullptr;  // identity only
    std::mutex mutex;
    std::deque<Work> queue;
    bool scheduled = false;
    bool closed = false;

    void run_batch() {
        std::deque<Work> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(queue);
            scheduled = false;
        }
        detail::RunningScope scope(owner);
        for (auto& work : batch) {
            {
                std::lock_guard lock(mutex);
                if (closed) {
                    break;
                }
            }
            work();
            work = nullptr;
        }
    }
};

namespace {

struct QueueSource {
    GSource base;
    std::shared_ptr<GlibMainExecutor::Shared>* shared;
};

gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    auto* queue_source = reinterpret_cast<QueueSource*>(source);
    std::shared_ptr<GlibMainExecutor::Shared> shared = *queue_source->shared;
    shared->run_batch();
    return G_SOURCE_CONTINUE;
}

void finalize_queue(GSource* source) {
    auto* queue_source = reinterpret_cast<QueueSource*>(source);
    delete queue_source->shared;
    queue_source->shared = nullptr;
}

GSourceFuncs queue_source_funcs = {
    nullptr, nullptr, dispatch_queue, finalize_queue, nullptr, nullptr,
};

}  // namespace

GlibMainExecutor::GlibMainExecutor(GMainContext* context, std::string name)
    : Executor(std::move(name)),
      context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    source_ = g_source_new(&queue_source_funcs, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(source_)->shared = new std::shared_ptr<Shared>(shared_);
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_set_name(source_, "tavit-main-executor");
    g_source_attach(source_, context_);
}

GlibMainExecutor::~GlibMainExecutor() {
    close();
    g_source_destroy(source_);
    g_source_unref(source_);
    g_main_context_unref(context_);
}

void GlibMainExecutor::enqueue(Work work) {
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
    // Ready at once, on the context's next iteration: never inline, even on the main thread (which
    // g_main_context_invoke would do).
    g_source_set_ready_time(source_, 0);
}

bool GlibMainExecutor::running_in_this_thread() const {
    return g_main_context_is_owner(context_) != FALSE || detail::RunningScope::is_running(this);
}

void GlibMainExecutor::close() {
    std::deque<Work> dropped;
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    dropped.swap(shared_->queue);
}

}  // namespace tavit::platform::async
