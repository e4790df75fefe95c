#include "tavit/http/Session.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <coroutine>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <system_error>

#include "ConnectionPool.h"
#include "Turns.h"
#include "tavit/async/SleepFor.h"

namespace tavit::platform::http {

struct Session::State {
    IoThread* io;
    SessionConfiguration configuration;
    std::shared_ptr<detail::ConnectionPool> pool;
    std::shared_ptr<detail::SessionTurns> turns;
};

namespace {

using StatePtr = std::shared_ptr<const Session::State>;
using detail::TransferResult;

// The meeting point of a transfer's completion (on the I/O thread) and the coroutine awaiting it.
//
// A stop request only queues the transfer's cancel for the I/O thread, which completes it a little later.
// Meanwhile the awaiting task is not parked: it is about to continue with the cancel. It holds a count on
// its root from the stop request until the completion has posted its resumption, so that an owner settling
// its scope waits for the task to hear of the cancel instead of taking it for parked and destroying it.
struct TransferState {
    std::mutex mutex;
    std::optional<TransferResult> result;
    std::optional<async::detail::Suspended> waiter;
    bool abandoned = false;
    bool stop_requested = false;
    std::shared_ptr<async::detail::RootState> cancelling;

    // Under the lock: once the stop is requested and the task waits, its root counts as busy.
    void hold_while_cancelling() {
        if (!stop_requested || cancelling || result || abandoned || !waiter || !waiter->root) {
            return;
        }
        if (waiter->root->acquire()) {
            cancelling = waiter->root;
        }
    }

    void request_stop() {
        std::lock_guard lock(mutex);
        stop_requested = true;
        hold_while_cancelling();
    }

    void complete(TransferResult outcome) {
        std::optional<async::detail::Suspended> to_resume;
        std::shared_ptr<async::detail::RootState> held;
        {
            std::lock_guard lock(mutex);
            held = std::exchange(cancelling, nullptr);
            if (!abandoned) {
                result.emplace(std::move(outcome));
                to_resume = std::exchange(waiter, std::nullopt);
            }
        }
        if (to_resume) {
            // The awaiting coroutine continues on its own executor, never on the I/O thread.
            to_resume->resume_later();
        }
        // After the resumption is queued (it counts itself): the task is never seen parked in between.
        if (held) {
            held->release();
        }
    }
};

// Holds a plain pointer: the awaiting frame owns the state, and gcc 12 destroys an awaiter built with
// braces in the co_await expression twice.
struct ResultAwaiter {
    TransferState* state;

    bool await_ready() const noexcept { return false; }
    template <async::detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        std::lock_guard lock(state->mutex);
        if (state->result) {
            return false;
        }
        state->waiter = async::detail::Suspended::of(h);
        state->hold_while_cancelling();
        return true;
    }
    TransferResult await_resume() {
        std::lock_guard lock(state->mutex);
        return std::move(*state->result);
    }
};

// Cancels the transfer when the frame awaiting it is destroyed before the transfer ended, and keeps the
// completion from resuming that frame.
class TransferGuard {
  public:
    TransferGuard(IoThread& io, detail::TransferId id, std::shared_ptr<TransferState> state)
        : io_(io), id_(id), state_(std::move(state)) {}
    TransferGuard(const TransferGuard&) = delete;
    TransferGuard& operator=(const TransferGuard&) = delete;
    ~TransferGuard() {
        bool pending = false;
        {
            std::lock_guard lock(state_->mutex);
            pending = !state_->result.has_value();
            state_->abandoned = pending;
            state_->waiter.reset();
        }
        if (pending) {
            io_.cancel(id_);
        }
    }

  private:
    IoThread& io_;
    detail::TransferId id_;
    std::shared_ptr<TransferState> state_;
};

HttpError cancelled_error(const std::string& url) {
    return HttpError::transport(UrlErrorCode::cancelled, url);
}

// One round trip: the request as it is, no redirect followed.
async::Task<Response> transfer(StatePtr state, Request request, int download_fd) {
    std::stop_token stop = co_await async::current_stop_token();
    if (stop.stop_requested()) {
        throw cancelled_error(request.url);
    }
    if (!request.headers.valid()) {
        // Nothing is sent: a line break in a field would end it and let the rest pass as fields of its
        // own. The text names neither the field nor its value, which may be a secret.
        throw HttpError::transport(UrlErrorCode::unknown, request.url,
                                   "a header field holds a character it may not hold");
    }
    const SessionConfiguration& configuration = state->configuration;
    detail::TransferRequest transfer;
    transfer.method = std::move(request.method);
    transfer.url = request.url;
    transfer.headers = std::move(request.headers);
    transfer.body = std::move(request.body);
    transfer.idle_timeout = request.timeout.value_or(configuration.idle_timeout);
    transfer.resource_timeout = request.total_timeout.value_or(configuration.resource_timeout);
    transfer.pool = state->pool;
    transfer.download_fd = download_fd;
    transfer.max_body_size = request.max_body_size.value_or(configuration.max_body_size);
    transfer.cut_at_limit = request.max_body_size.has_value();
    transfer.max_unsuccessful_body_size =
        request.max_unsuccessful_body_size.value_or(kLongestUnsuccessfulBody);

    auto shared = std::make_shared<TransferState>();
    IoThread& io = *state->io;
    const detail::TransferId id = io.start(
        std::move(transfer), [shared](TransferResult result) { shared->complete(std::move(result)); });
    TransferGuard guard(io, id, shared);
    // Registered after the start, so that a cancel always finds the transfer queued before it.
    std::stop_callback on_stop(stop, [&io, id, state = shared.get()] {
        state->request_stop();
        io.cancel(id);
    });
    TransferResult result = co_await ResultAwaiter{shared.get()};
    if (result.error) {
        throw HttpError::transport(*result.error, result.url, result.error_detail);
    }
    Response response;
    response.status = result.status;
    response.headers = std::move(result.headers);
    response.body = std::move(result.body);
    response.url = std::move(result.url);
    response.body_truncated = result.body_truncated;
    co_return response;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string value = text;
    curl_free(text);
    return value;
}

// The fields that may follow a redirect to another origin: none of them carries a credential. Every other
// field (Authorization, Cookie, a service's key ...) stays with the origin it was meant for.
bool crosses_origins(std::string_view name) {
    static constexpr std::string_view kHarmless[] = {
        "Accept",           "Accept-Encoding", "Accept-Language", "Cache-Control",     "Content-Encoding",
        "Content-Language", "Content-Length",  "Content-Type",    "If-Modified-Since", "If-None-Match",
        "Pragma",           "Range",           "User-Agent",
    };
    for (const std::string_view harmless : kHarmless) {
        if (Headers::same_name(name, harmless)) {
            return true;
        }
    }
    return false;
}

// Scheme, host and port of a URL, lower case, the port made explicit.
std::string origin_of(CURLU* url) {
    std::string origin = url_part(url, CURLUPART_SCHEME) + "://" + url_part(url, CURLUPART_HOST) + ":";
    char* port = nullptr;
    if (curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port != nullptr) {
        origin += port;
        curl_free(port);
    }
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

// The request a redirect leads to: the Location resolved against the request's URL; 303, and 301 or 302
// after a POST, turn into a body-less GET. A redirect to plain HTTP is refused, and on any change of
// scheme, host or port every field that may carry a credential stays behind, and a body that carries a
// secret refuses the redirect.
Request redirected(const Request& request, const Response& response, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
        throw HttpError::transport(UrlErrorCode::bad_url, request.url);
    }
    const std::string from = origin_of(url.get());
    if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        throw HttpError::transport(UrlErrorCode::bad_server_response, request.url,
                                   "malformed redirect location");
    }
    if (url_part(url.get(), CURLUPART_SCHEME) != "https") {
        throw HttpError::transport(UrlErrorCode::unsupported_url, request.url,
                                   "a redirect away from HTTPS is not followed");
    }
    Request next = request;
    next.url = url_part(url.get(), CURLUPART_URL);
    const int status = response.status;
    if ((status == 303 && request.method != "HEAD") ||
        ((status == 301 || status == 302) && request.method == "POST")) {
        next.method = "GET";
        next.body.clear();
        next.headers.remove("Content-Type");
        next.headers.remove("Content-Encoding");
        next.headers.remove("Content-Length");
    }
    if (origin_of(url.get()) != from) {
        if (next.body_carries_secret && !next.body.empty()) {
            throw HttpError::transport(UrlErrorCode::bad_server_response, request.url,
                                       "a redirect to another origin is not followed with a body that "
                                       "carries a secret");
        }
        Headers kept;
        for (const auto& [name, value] : next.headers) {
            if (crosses_origins(name)) {
                kept.add(name, value);
            }
        }
        next.headers = std::move(kept);
    }
    return next;
}

// The temporary file of a download, beside its destination; removed unless it was moved into place.
class DownloadFile {
  public:
    explicit DownloadFile(std::filesystem::path destination) : destination_(std::move(destination)) {
        // Appended piece by piece: gcc 12's -Wrestrict misreads `"literal" + std::string&&` once inlined.
        std::string name;
        name.append(".").append(destination_.filename().string()).append(".XXXXXX");
        std::string pattern = (destination_.parent_path() / name).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            throw HttpError::transport(UrlErrorCode::cannot_create_file, {}, std::strerror(error),
                                       std::make_exception_ptr(std::filesystem::filesystem_error(
                                           "cannot create the download file", pattern,
                                           std::error_code(error, std::generic_category()))));
        }
        temporary_ = pattern;
    }
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    ~DownloadFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!temporary_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary_, ignored);
        }
    }

    int fd() const { return fd_; }

    // Empties the file for a new attempt.
    void rewind() {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            throw HttpError::transport(UrlErrorCode::cannot_write_to_file, {}, std::strerror(errno));
        }
    }

    void commit() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) {
            throw HttpError::transport(UrlErrorCode::cannot_write_to_file, {}, std::strerror(errno));
        }
        std::error_code error;
        std::filesystem::rename(temporary_, destination_, error);
        if (error) {
            throw HttpError::transport(UrlErrorCode::cannot_create_file, {}, error.message(),
                                       std::make_exception_ptr(std::filesystem::filesystem_error(
                                           "cannot move the download into place", destination_, error)));
        }
        temporary_.clear();
    }

  private:
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

async::Task<Response> follow_redirects(StatePtr state, Request request, DownloadFile* download) {
    const SessionConfiguration& configuration = state->configuration;
    for (int redirects = 0;; ++redirects) {
        if (download != nullptr) {
            download->rewind();
        }
        Response response = co_await transfer(state, request, download != nullptr ? download->fd() : -1);
        const std::optional<std::string> location = response.headers.get("Location");
        if (!is_redirect(response.status) || !location || !request.follow_redirects) {
            co_return response;
        }
        if (redirects >= configuration.max_redirects) {
            throw HttpError::transport(UrlErrorCode::http_too_many_redirects, request.url);
        }
        Request next = redirected(request, response, *location);
        if (configuration.redirect_handler) {
            std::optional<Request> decided = configuration.redirect_handler(std::move(next), response);
            if (!decided) {
                co_return response;
            }
            next = std::move(*decided);
        }
        request = std::move(next);
    }
}

// One attempt's exchange, told to the session's observer when it has one.
async::Task<Response> observed_exchange(StatePtr state, Request attempt, DownloadFile* download) {
    const std::shared_ptr<RequestObserver> observer = state->configuration.observer;
    if (!observer) {
        co_return co_await follow_redirects(std::move(state), std::move(attempt), download);
    }
    const RequestObserver::Token token = observer->will_send(attempt);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     started);
    };
    std::optional<HttpError> failure;
    try {
        Response response = co_await follow_redirects(std::move(state), attempt, download);
        observer->did_receive(token, attempt, response, elapsed());
        co_return response;
    } catch (const HttpError& error) {
        failure = error;
    }
    observer->did_fail(token, attempt, *failure, elapsed());
    throw *failure;
}

async::Task<Request> adapt(std::shared_ptr<Interceptor> interceptor, Request request) {
    const std::string url = request.url;
    std::exception_ptr failure;
    try {
        co_return co_await interceptor->adapt(std::move(request));
    } catch (const HttpError&) {
        throw;
    } catch (const async::TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    throw HttpError::adaptation_failed(url, failure);
}

// The origin of a URL's text; empty when it does not parse.
std::string origin_of_url(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    return origin_of(url.get());
}

struct CancelTurnClaim {
    detail::TurnClaim* claim;
    void operator()() const { claim->cancel(); }
};

// Waits for a turn of the request's origin; a stop while waiting fails the request with cancelled.
async::Task<void> take_turn(StatePtr state, std::string url, detail::TurnClaim* claim) {
    const std::string origin = origin_of_url(url);
    std::shared_ptr<detail::TurnQueue> queue = origin.empty() ? nullptr : state->turns->of(origin);
    if (!queue || claim->enter(std::move(queue))) {
        co_return;
    }
    std::stop_token stop = co_await async::current_stop_token();
    {
        const std::stop_callback<CancelTurnClaim> on_stop(stop, CancelTurnClaim{claim});
        co_await detail::wait_for_turn(*claim);
    }
    if (claim->cancelled()) {
        throw cancelled_error(url);
    }
}

async::Task<Response> attempt_until_done(StatePtr state, Request request, Validation validation,
                                         DownloadFile* download, std::shared_ptr<Interceptor> interceptor) {
    const SessionConfiguration& configuration = state->configuration;
    for (const auto& [name, value] : configuration.default_headers) {
        if (!request.headers.contains(name)) {
            request.headers.add(name, value);
        }
    }
    if (configuration.modifier) {
        configuration.modifier(request);
    }
    for (int retries = 0;; ++retries) {
        std::optional<HttpError> failure;
        // What the retry hook is shown: the attempt as it was sent (as adapted), or as it was to be.
        Request attempt = request;
        // A signed attempt is signed when its turn comes, and keeps the turn until its retry is decided:
        // requests that wait behind an attempt refused for a stale credential are signed only after the
        // interceptor has renewed it.
        detail::TurnClaim turn;
        try {
            if (interceptor) {
                co_await take_turn(state, request.url, &turn);
                attempt = co_await adapt(interceptor, attempt);
            }
            Response response = co_await observed_exchange(state, attempt, download);
            if (validation && !validation(response.status)) {
                throw HttpError::unacceptable_status(std::move(response));
            }
            co_return response;
        } catch (const HttpError& error) {
            if (error.cancelled() || !interceptor) {
                throw;
            }
            failure = error;
        }
        const RetryDecision decision = co_await interceptor->retry(std::move(attempt), *failure, retries);
        switch (decision.kind) {
            case RetryDecision::Kind::do_not_retry:
                throw *failure;
            case RetryDecision::Kind::fail:
                std::rethrow_exception(decision.error);
            case RetryDecision::Kind::retry_after:
                if (configuration.clock == nullptr) {
                    throw std::logic_error("a retry after a delay needs the session's clock");
                }
                turn.release();
                co_await async::sleep_for(*configuration.clock, decision.delay);
                break;
            case RetryDecision::Kind::retry:
                break;
        }
    }
}

// Every way a request ends when its task is cancelled is the transfer's cancelled error.
async::Task<Response> run(StatePtr state, Request request, Validation validation, DownloadFile* download,
                          std::shared_ptr<Interceptor> interceptor = nullptr) {
    const std::string url = request.url;
    if (!interceptor) {
        interceptor = state->configuration.interceptor;
    }
    request.start_order = next_start_order();
    try {
        co_return co_await attempt_until_done(std::move(state), std::move(request), std::move(validation),
                                              download, std::move(interceptor));
    } catch (const async::TaskCancelled&) {
    }
    throw cancelled_error(url);
}

async::Task<nlohmann::json> run_json(StatePtr state, Request request, Validation validation,
                                     std::shared_ptr<Interceptor> interceptor) {
    const Response response = co_await run(std::move(state), std::move(request), std::move(validation),
                                           nullptr, std::move(interceptor));
    co_return response.json();
}

async::Task<Response> run_download(StatePtr state, Request request, std::filesystem::path destination,
                                   Validation validation) {
    DownloadFile file(destination);
    Response response = co_await run(std::move(state), std::move(request), std::move(validation), &file);
    if (successful(response.status)) {
        file.commit();
        response.file = std::move(destination);
    }
    co_return response;
}

}  // namespace

Session::Session(IoThread& io, SessionConfiguration configuration) {
    auto pool = detail::make_connection_pool(configuration.trust);
    auto turns = std::make_shared<detail::SessionTurns>(
        static_cast<std::size_t>(std::max(0L, io.max_connections_per_host())));
    state_ = std::make_shared<const State>(
        State{&io, std::move(configuration), std::move(pool), std::move(turns)});
}

const SessionConfiguration& Session::configuration() const {
    return state_->configuration;
}

async::Task<Response> Session::send(Request request, Validation validation) const {
    return run(state_, std::move(request), std::move(validation), nullptr);
}

async::Task<Response> Session::send(Request request, Validation validation,
                                    std::shared_ptr<Interceptor> interceptor) const {
    return run(state_, std::move(request), std::move(validation), nullptr, std::move(interceptor));
}

async::Task<nlohmann::json> Session::send_json(Request request, Validation validation) const {
    return run_json(state_, std::move(request), std::move(validation), nullptr);
}

async::Task<Response> Session::download(Request request, std::filesystem::path destination,
                                        Validation validation) const {
    return run_download(state_, std::move(request), std::move(destination), std::move(validation));
}

}  // namespace tavit::platform::http
