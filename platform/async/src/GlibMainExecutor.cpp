#include "tavit/async/GlibMainExecutor.h"

#include <glib.h>

#include <chrono>
#include <thread>
#include <utility>

namespace tavit::platform::async {

namespace {
// Within a turn the queue runs what is posted meanwhile from other threads for at most kTurnBudget, then
// lets the loop's other sources in. It never waits for more work: the thread is the host's main thread,
// whose processor time a wait would take while nothing is to be done.
constexpr std::chrono::microseconds kTurnBudget{2000};
}  // namespace

// One source for the executor's whole life: post() only marks it ready, which is thread-safe and wakes
// the context, instead of making and attaching a new source for every post.
struct GlibMainExecutor::Shared {
    const GlibMainExecutor* owner = nullptr;  // identity only
    // The thread that made the executor: the one that runs the context (the process's main thread).
    const std::thread::id home = std::this_thread::get_id();
    std::mutex mutex;
    std::deque<Work> queue;
    // The source is ready or its turn is running: a post needs no wake-up.
    bool scheduled = false;
    // Work was posted from the turn itself: it runs on the loop's next turn, never in this one.
    bool posted_in_turn = false;
    bool closed = false;

    void run_turn(GSource* source) {
        detail::RunningScope scope(owner);
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            std::deque<Work> batch;
            {
                std::lock_guard lock(mutex);
                batch.swap(queue);
                posted_in_turn = false;
            }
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
            std::lock_guard lock(mutex);
            if (closed || (queue.empty() && !posted_in_turn)) {
                scheduled = false;
                return;
            }
            if (posted_in_turn || std::chrono::steady_clock::now() - started >= kTurnBudget) {
                // Still scheduled: the loop's next turn runs the rest.
                g_source_set_ready_time(source, 0);
                return;
            }
        }
    }
};

namespace {

struct QueueSource {
    GSource base;
    // Handed to the source, which frees it when it is finalised.
    std::shared_ptr<GlibMainExecutor::Shared>* shared;
};

gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
    g_source_set_ready_time(source, -1);
    auto* queue_source = reinterpret_cast<QueueSource*>(source);
    std::shared_ptr<GlibMainExecutor::Shared> shared = *queue_source->shared;
    shared->run_turn(source);
    return G_SOURCE_CONTINUE;
}

void finalize_queue(GSource* source) {
    auto* queue_source = reinterpret_cast<QueueSource*>(source);
    gtk::HandedData<std::shared_ptr<GlibMainExecutor::Shared>>::destroy(
        std::exchange(queue_source->shared, nullptr));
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
    source_.reset(g_source_new(&queue_source_funcs, sizeof(QueueSource)));
    reinterpret_cast<QueueSource*>(source_.get())->shared =
        static_cast<std::shared_ptr<Shared>*>(gtk::HandedData<std::shared_ptr<Shared>>::hand_over(
            std::make_unique<std::shared_ptr<Shared>>(shared_)));
    g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT);
    g_source_set_name(source_.get(), "tavit-main-executor");
    g_source_attach(source_.get(), context_);
}

GlibMainExecutor::~GlibMainExecutor() {
    close();
    source_.reset();
    g_main_context_unref(context_);
}

void GlibMainExecutor::enqueue(Work work) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return;
        }
        shared_->queue.push_back(std::move(work));
        if (detail::RunningScope::is_running(this)) {
            shared_->posted_in_turn = true;
        }
        if (shared_->scheduled) {
            return;
        }
        shared_->scheduled = true;
    }
    // Ready at once, on the context's next iteration: never inline, even on the main thread (which
    // g_main_context_invoke would do).
    g_source_set_ready_time(source_.get(), 0);
}

bool GlibMainExecutor::running_in_this_thread() const {
    if (g_main_context_is_owner(context_) != FALSE || detail::RunningScope::is_running(this)) {
        return true;
    }
    // Between the loop's turns the context has no owner, yet the main thread is still the executor's
    // thread: the host calls into the add-in synchronously there (every native), and that code runs on
    // the main executor as much as a posted block does. Unless another thread iterates the context now.
    if (std::this_thread::get_id() != shared_->home || g_main_context_acquire(context_) == FALSE) {
        return false;
    }
    g_main_context_release(context_);
    return true;
}

void GlibMainExecutor::turn() {
    g_main_context_iteration(context_, FALSE);
}

void GlibMainExecutor::close() {
    std::deque<Work> dropped;
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    dropped.swap(shared_->queue);
}

}  // namespace tavit::platform::async
