#include "tavit/async/GlibMainExecutor.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "tavit/async/Turns.h"

namespace tavit::platform::async {

namespace {
// Within a turn the queue runs what is posted meanwhile from other threads for at most kTurnBudget, then
// lets the loop's other sources in. It never waits for more work: the thread is the host's main thread,
// whose processor time a wait would take while nothing is to be done.
constexpr std::chrono::microseconds kTurnBudget{2000};
}  // namespace

// One source per queue for the executor's whole life, made ready by a flag that its prepare and check read:
// post() sets the flag and wakes the context, which takes no lock of the context's, so that a post never
// waits for the loop's thread while it prepares, polls or dispatches. The queues' own lock is held only to
// move items in and out, and a turn reuses the storage of the turn before it.
struct GlibMainExecutor::Shared {
    static constexpr int kOrdinary = 0;
    static constexpr int kPaced = 1;

    struct Lane {
        std::vector<Work> queue;
        // The running turn's items: touched by the context's thread alone (a source never dispatches inside
        // its own dispatch), kept between turns with their storage.
        std::vector<Work> batch;
        // The source is ready or its turn is running: a post needs no wake-up. Under the mutex.
        bool scheduled = false;
        // Work was posted from the queue's own turn: it runs on the loop's next turn, never in this one.
        bool posted_in_turn = false;
        // What the source's prepare and check answer: the loop dispatches the queue on its next iteration.
        std::atomic<bool> ready{false};
    };

    const GlibMainExecutor* owner = nullptr;  // identity only
    // The thread that made the executor: the one that runs the context (the process's main thread).
    const std::thread::id home = std::this_thread::get_id();
    std::mutex mutex;
    Lane lanes[2];
    // The queue whose turn runs now, -1 between turns: touched by the context's thread alone.
    int running = -1;
    // Set under the mutex; read by the turn between its items without it.
    std::atomic<bool> closed{false};

    void run_turn(int index) {
        Lane& lane = lanes[index];
        detail::RunningScope scope(owner);
        const detail::LoopTurn turn(index == kPaced);
        running = index;
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (index != kPaced) {
                    lane.batch.swap(lane.queue);
                } else if (!lane.queue.empty()) {
                    // One paced step per turn, each as long as its task's turn: the loop draws between any
                    // two, of one task or of two, and no turn runs the turns of several tasks.
                    lane.batch.push_back(std::move(lane.queue.front()));
                    lane.queue.erase(lane.queue.begin());
                }
                lane.posted_in_turn = false;
            }
            for (auto& work : lane.batch) {
                if (closed.load(std::memory_order_acquire)) {
                    break;
                }
                work();
                work = nullptr;
            }
            lane.batch.clear();
            std::lock_guard lock(mutex);
            if (closed.load(std::memory_order_relaxed) || (lane.queue.empty() && !lane.posted_in_turn)) {
                lane.scheduled = false;
                running = -1;
                return;
            }
            if (index == kPaced || lane.posted_in_turn ||
                std::chrono::steady_clock::now() - started >= kTurnBudget) {
                // Still scheduled: the loop's next iteration runs the rest.
                lane.ready.store(true, std::memory_order_release);
                running = -1;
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
    int lane;
};

GlibMainExecutor::Shared::Lane& lane_of(GSource* source) {
    auto* queue_source = reinterpret_cast<QueueSource*>(source);
    return (*queue_source->shared)->lanes[queue_source->lane];
}

gboolean prepare_queue(GSource* source, gint* timeout) {
    *timeout = -1;
    return lane_of(source).ready.load(std::memory_order_acquire) ? TRUE : FALSE;
}

gboolean check_queue(GSource* source) {
    return lane_of(source).ready.load(std::memory_order_acquire) ? TRUE : FALSE;
}

gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
    auto* queue_source = reinterpret_cast<QueueSource*>(source);
    std::shared_ptr<GlibMainExecutor::Shared> shared = *queue_source->shared;
    shared->lanes[queue_source->lane].ready.store(false, std::memory_order_relaxed);
    shared->run_turn(queue_source->lane);
    return G_SOURCE_CONTINUE;
}

void finalize_queue(GSource* source) {
    auto* queue_source = reinterpret_cast<QueueSource*>(source);
    gtk::HandedData<std::shared_ptr<GlibMainExecutor::Shared>>::destroy(
        std::exchange(queue_source->shared, nullptr));
}

GSourceFuncs queue_source_funcs = {
    prepare_queue, check_queue, dispatch_queue, finalize_queue, nullptr, nullptr,
};

static_assert(GlibMainExecutor::kPacedWorkPriority > G_PRIORITY_HIGH_IDLE + 20 &&
              GlibMainExecutor::kPacedWorkPriority < G_PRIORITY_DEFAULT_IDLE);

gtk::SourcePtr make_queue_source(const std::shared_ptr<GlibMainExecutor::Shared>& shared, int lane,
                                 int priority, const char* name, GMainContext* context) {
    gtk::SourcePtr source(g_source_new(&queue_source_funcs, sizeof(QueueSource)));
    auto* queue_source = reinterpret_cast<QueueSource*>(source.get());
    queue_source->shared = static_cast<std::shared_ptr<GlibMainExecutor::Shared>*>(
        gtk::HandedData<std::shared_ptr<GlibMainExecutor::Shared>>::hand_over(
            std::make_unique<std::shared_ptr<GlibMainExecutor::Shared>>(shared)));
    queue_source->lane = lane;
    g_source_set_priority(source.get(), priority);
    g_source_set_name(source.get(), name);
    g_source_attach(source.get(), context);
    return source;
}

}  // namespace

GlibMainExecutor::GlibMainExecutor(GMainContext* context, std::string name)
    : Executor(std::move(name)),
      context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    source_ =
        make_queue_source(shared_, Shared::kOrdinary, G_PRIORITY_DEFAULT, "tavit-main-executor", context_);
    pacedSource_ =
        make_queue_source(shared_, Shared::kPaced, kPacedWorkPriority, "tavit-main-executor-paced", context_);
}

GlibMainExecutor::~GlibMainExecutor() {
    close();
    pacedSource_.reset();
    source_.reset();
    g_main_context_unref(context_);
}

void GlibMainExecutor::enqueue(Work work) {
    enqueue_to(Shared::kOrdinary, std::move(work));
}

void GlibMainExecutor::enqueue_paced(Work work) {
    enqueue_to(Shared::kPaced, std::move(work));
}

void GlibMainExecutor::enqueue_to(int index, Work work) {
    Shared::Lane& lane = shared_->lanes[index];
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed.load(std::memory_order_relaxed)) {
            return;
        }
        lane.queue.push_back(std::move(work));
        // `running` is the context thread's own, and only that thread runs this executor's work.
        if (detail::RunningScope::is_running(this) && shared_->running == index) {
            lane.posted_in_turn = true;
        }
        if (lane.scheduled) {
            return;
        }
        lane.scheduled = true;
    }
    // Ready on the context's next iteration: never inline, even on the main thread (which
    // g_main_context_invoke would do). The wake-up ends a poll that began before the flag was set, or
    // makes the next one return at once.
    lane.ready.store(true, std::memory_order_release);
    g_main_context_wakeup(context_);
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
    std::vector<Work> dropped;
    std::vector<Work> droppedPaced;
    std::lock_guard lock(shared_->mutex);
    shared_->closed.store(true, std::memory_order_release);
    dropped.swap(shared_->lanes[Shared::kOrdinary].queue);
    droppedPaced.swap(shared_->lanes[Shared::kPaced].queue);
}

}  // namespace tavit::platform::async
