/*
 * Queues envelopes in memory and posts them one after another over an HTTP session. send() appends
 * to a bounded queue and spawns a drain task if none is running; the task takes envelopes from the
 * front, posts each and hands the HTTP status to its completion. The queue and its flags live in a
 * State that the task shares, guarded by a mutex that is held neither during a request nor during
 * a completion. flush() waits until nothing is queued or being sent, and close() discards what
 * still waits.
 */
#include "tavit/crash/EnvelopeTransport.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Core.h"
#include "tavit/async/AsyncScope.h"

namespace tavit::platform::crash {

struct EnvelopeTransport::State {
    State(const Dsn& dsn, http::Session session_, async::Executor& executor_, std::size_t max_queued_)
        : url(dsn.envelope_url()),
          auth(dsn.auth_header()),
          session(std::move(session_)),
          executor(executor_),
          max_queued(max_queued_),
          scope("EnvelopeTransport") {}

    struct Pending {
        std::string envelope;
        Completion done;
    };

    const std::string url;
    const std::string auth;
    const http::Session session;
    async::Executor& executor;
    const std::size_t max_queued;

    mutable std::mutex mutex;
    std::condition_variable idle;
    std::deque<Pending> queue;
    // Set in the same locked section that queues an envelope, so two callers can never both start
    // a drain.
    bool sending = false;
    bool closed = false;
    std::size_t dropped = 0;

    // Declared last and therefore destroyed first, while the queue and the mutex still exist.
    async::AsyncScope scope;
};

namespace {

using State = EnvelopeTransport::State;

// The envelope with its header's "sent_at" set to now: the moment it is sent, also for one stored by an
// earlier run. One whose header does not read as a JSON object goes as it is.
std::string stamp_sent_at(std::string envelope) {
    const std::size_t end = envelope.find('\n');
    // Parsed with exceptions off: a broken header becomes a discarded value, which is_object()
    // rejects. Without a newline the whole text counts as the header.
    nlohmann::json header = nlohmann::json::parse(envelope.substr(0, end), nullptr, false);
    if (!header.is_object()) {
        return envelope;
    }
    header["sent_at"] = iso8601_utc(std::chrono::system_clock::now());
    std::string stamped = header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (end != std::string::npos) {
        // Copied from the newline on, so the items and the lengths they state stay as they were.
        stamped.append(envelope, end);
    }
    return stamped;
}

// Sends until the queue is empty; one such task runs at a time.
async::Task<void> drain(std::shared_ptr<State> state) {
    for (;;) {
        State::Pending next;
        {
            std::lock_guard lock(state->mutex);
            if (state->queue.empty() || state->closed) {
                // Cleared under the lock that saw the queue empty: a later send() finds it false
                // and starts a new drain, so no envelope is stranded.
                state->sending = false;
                state->idle.notify_all();
                co_return;
            }
            next = std::move(state->queue.front());
            state->queue.pop_front();
        }
        http::Request request = http::Request::post(state->url, stamp_sent_at(std::move(next.envelope)));
        request.headers.set("Content-Type", "application/x-sentry-envelope");
        request.headers.set("X-Sentry-Auth", state->auth);
        request.timeout = std::chrono::seconds(30);
        request.follow_redirects = false;
        // Stays 0 when no answer came, which remove_when_answered() takes as a reason to keep the
        // stored file.
        int status = 0;
        try {
            status = (co_await state->session.send(std::move(request))).status;
        } catch (const http::HttpError& error) {
            // Cancellation ends the task without calling the completion, so a stored copy is not
            // removed.
            if (error.cancelled()) {
                throw;
            }
        }
        if (next.done) {
            next.done(status);
        }
    }
}

}  // namespace

EnvelopeTransport::EnvelopeTransport(const Dsn& dsn, http::Session session, async::Executor& executor,
                                     std::size_t max_queued)
    : state_(std::make_shared<State>(dsn, std::move(session), executor, max_queued)) {}

EnvelopeTransport::~EnvelopeTransport() {
    close();
}

bool EnvelopeTransport::send(std::string envelope, Completion done) {
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        // The envelope being sent has already left the queue and does not count: with a limit of
        // 2, one in flight and two waiting, the next is refused.
        if (state_->closed || state_->queue.size() >= state_->max_queued) {
            ++state_->dropped;
            return false;
        }
        state_->queue.push_back({std::move(envelope), std::move(done)});
        start = !state_->sending;
        state_->sending = true;
    }
    if (start && !state_->scope.spawn(state_->executor, drain(state_)).valid()) {
        std::lock_guard lock(state_->mutex);
        state_->sending = false;
    }
    return true;
}

std::size_t EnvelopeTransport::queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

std::size_t EnvelopeTransport::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

bool EnvelopeTransport::idle() const {
    std::lock_guard lock(state_->mutex);
    return !state_->sending && state_->queue.empty();
}

bool EnvelopeTransport::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, timeout, [&] { return !state_->sending && state_->queue.empty(); });
}

void EnvelopeTransport::close() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        // Completions of discarded envelopes are not called, so files waiting on them stay on
        // disk.
        state_->queue.clear();
    }
    // Called with the mutex released, because the drain needs it to take its next envelope or to
    // finish.
    state_->scope.close();
    std::lock_guard lock(state_->mutex);
    state_->sending = false;
    state_->idle.notify_all();
}

}  // namespace tavit::platform::crash
