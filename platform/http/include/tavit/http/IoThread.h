// The one thread that moves the bytes of every HTTP transfer of the process: a libcurl multi handle
// driven by curl_multi_poll. Sessions hand it transfers and it hands back their results through a
// completion callback that runs on this thread and must only pass the result on (sessions post it to the
// awaiting coroutine's executor, so no caller code ever runs here).
//
// It enforces the idle time-out of each transfer itself (no traffic for that long: timed_out), so the
// time-out holds to the millisecond in every phase: connecting, the TLS handshake, waiting for the answer
// and reading it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tavit/async/LaunchedThread.h"
#include "tavit/http/Headers.h"
#include "tavit/http/HttpError.h"
#include "tavit/http/Response.h"
#include "tavit/http/TlsTrust.h"

namespace tavit::platform::http {

namespace detail {

// The connections, TLS sessions and resolved names of one session, which no other session shares, and
// the anchors its connections are checked against.
class ConnectionPool;

struct TransferRequest {
    std::string method;
    std::string url;
    Headers headers;
    std::string body;
    std::chrono::milliseconds idle_timeout{60000};
    std::chrono::milliseconds resource_timeout{0};  // 0: none
    std::shared_ptr<ConnectionPool> pool;
    // When valid, the body of a 2xx answer is written to this file descriptor instead of memory.
    int download_fd = -1;
    // A body longer than this, decoded, stops the transfer: a body in memory is then cut there and marked
    // (see Request::max_body_size) when `cut_at_limit`, and otherwise, like a file, fails the transfer.
    // The body of an answer that is not a success is cut at max_unsuccessful_body_size at most, always.
    std::optional<std::size_t> max_body_size;
    bool cut_at_limit = true;
    std::size_t max_unsuccessful_body_size = kLongestUnsuccessfulBody;
};

struct TransferResult {
    std::optional<UrlErrorCode> error;
    std::string error_detail;
    int status = 0;
    Headers headers;
    std::string body;
    std::string url;
    bool body_truncated = false;
};

using TransferId = std::uint64_t;
using Completion = std::function<void(TransferResult)>;

std::shared_ptr<ConnectionPool> make_connection_pool(const TlsTrust& trust);

}  // namespace detail

class IoThread {
  public:
    struct Options {
        // Whether the machine has a network other than the loopback one. When it says no, transfers to
        // other hosts fail with not_connected_to_internet at once. Default: an interface other than the
        // loopback one is up.
        std::function<bool()> is_online;
        // Connections one session opens to one host at most; more transfers wait for a free one.
        long max_connections_per_host = 6;
    };

    IoThread();
    explicit IoThread(Options options);
    // Shuts down (see shutdown()).
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // Ends every transfer with cancelled, stops the thread and joins it. Later transfers complete with
    // cancelled at once. Idempotent; not from the I/O thread.
    void shutdown();

    // Starts a transfer; `done` runs once, on the I/O thread (or on the caller's thread after shutdown).
    detail::TransferId start(detail::TransferRequest request, detail::Completion done);
    // Ends the transfer with cancelled, unless it has ended already.
    void cancel(detail::TransferId id);

    // Transfers started and not yet completed.
    std::size_t active() const;
    long max_connections_per_host() const { return options_.max_connections_per_host; }
    bool running_in_this_thread() const { return thread_.is_current(); }

    struct Loop;

  private:
    struct Start {
        detail::TransferId id;
        detail::TransferRequest request;
        detail::Completion done;
    };
    struct Cancel {
        detail::TransferId id;
    };
    using Command = std::variant<Start, Cancel>;

    void run();
    void completed();
    // Wakes the loop, once it is made.
    void wake();
    // When the loop cannot be made: every transfer asked for ends with `reason`, and later ones at once.
    void fail_everything(const std::string& reason);

    Options options_;
    std::unique_ptr<Loop> loop_;
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;
    // Why the loop could not be made (empty while it could). Under mutex_.
    std::string start_failure_;
    detail::TransferId next_id_ = 1;
    std::size_t active_ = 0;
    // Started by the process's launcher: making the I/O thread costs its maker no thread start.
    async::LaunchedThread thread_;
};

}  // namespace tavit::platform::http
