#include "tavit/http/IoThread.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "ConnectionPool.h"
#include "CurlGlobal.h"
#include "Network.h"
#include "tavit/http/Response.h"

namespace tavit::platform::http {

using detail::TransferId;
using detail::TransferRequest;
using detail::TransferResult;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace detail {

void keep_tls_until_exit() {
    // Only the first set-up of the process decides; a later one (libcurl's) keeps it.
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        throw std::runtime_error("TLS cannot start");
    }
}

void ensure_curl_initialised() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl cannot start: ") + curl_easy_strerror(initialised));
    }
}

}  // namespace detail

namespace {

// Longest sleep of the loop when nothing is due: a bound, not a tick (wake-ups come from libcurl).
constexpr std::chrono::milliseconds kLongestPoll{1000};

struct Transfer {
    TransferId id = 0;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    TransferRequest request;
    detail::Completion done;
    TransferResult result;
    SteadyTime last_activity;
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    // Where the body goes and how much of it may come: decided by the status when its first bytes arrive.
    enum class Sink { undecided, memory, file } sink = Sink::undecided;
    std::optional<std::size_t> body_limit;
    // Past body_limit, a body in memory is cut and kept (true) or fails the transfer (false).
    bool cut_at_limit = true;
    int write_error = 0;
    bool resent_on_new_connection = false;
    bool body_limit_exceeded = false;
    // Bytes written to the download file.
    std::size_t written = 0;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(header_list);
    }

    void touch() { last_activity = std::chrono::steady_clock::now(); }
    SteadyTime idle_deadline() const { return last_activity + request.idle_timeout; }
};

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->touch();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after an interim 1xx one): its fields replace the earlier ones.
        transfer->result.headers = Headers{};
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->result.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Decides where the body of the answer goes, and how much of it is taken, once its status is known.
void choose_sink(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool success = status >= 200 && status < 300;
    transfer.sink =
        transfer.request.download_fd >= 0 && success ? Transfer::Sink::file : Transfer::Sink::memory;
    transfer.body_limit = transfer.request.max_body_size;
    transfer.cut_at_limit = transfer.request.cut_at_limit;
    if (!success) {
        // Read only for the error it tells of: its first bytes are kept and the transfer stops there.
        const std::size_t longest = transfer.request.max_unsuccessful_body_size;
        transfer.body_limit = std::min(transfer.body_limit.value_or(longest), longest);
        transfer.cut_at_limit = true;
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->touch();
    const std::size_t length = size * count;
    if (transfer->sink == Transfer::Sink::undecided) {
        choose_sink(*transfer);
    }
    const std::optional<std::size_t>& limit = transfer->body_limit;
    if (transfer->sink == Transfer::Sink::memory) {
        std::string& body = transfer->result.body;
        if (limit && length > *limit - body.size() && !transfer->cut_at_limit) {
            transfer->body_limit_exceeded = true;
            return 0;
        }
        if (limit && length > *limit - body.size()) {
            // One byte past the limit is kept, so that the caller sees the body was longer; returning
            // less than `length` makes libcurl stop the transfer.
            body.append(data, *limit - body.size() + 1);
            transfer->body_limit_exceeded = true;
            return 0;
        }
        body.append(data, length);
        return length;
    }
    // Anything short of `length` makes libcurl fail the transfer with a write error.
    if (limit && length > *limit - transfer->written) {
        transfer->body_limit_exceeded = true;
        return 0;
    }
    transfer->written += length;
    return write_all(transfer->request.download_fd, data, length, transfer->write_error) ? length : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (downloaded != transfer->downloaded || uploaded != transfer->uploaded) {
        transfer->downloaded = downloaded;
        transfer->uploaded = uploaded;
        transfer->touch();
    }
    return 0;
}

// Runs for each new TLS connection: the session's anchors, read once per process (see TrustStores.h).
CURLcode use_anchors(CURL*, void* context, void* pool) {
    X509_STORE* anchors = static_cast<detail::ConnectionPool*>(pool)->anchors();
    if (anchors == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), anchors);
    return CURLE_OK;
}

bool has_body(const std::string& method, const std::string& body) {
    return !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
}

// Opens a transfer's socket closed on exec, as every descriptor of this process is: a program the host
// starts (the web engine's processes, say) would otherwise inherit the connection and hold it open after
// the pool has closed it.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Sets the easy handle up for the request; false when libcurl refuses an option.
bool configure(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const TransferRequest& request = transfer.request;
    bool ok = true;
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };

    set(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket));
    set(curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    // Ask for every encoding libcurl can decode and hand on the decoded body, as the platform does.
    set(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""));
    set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header));
    set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer));
    if (request.resource_timeout.count() > 0) {
        set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.resource_timeout.count())));
    }
    set(curl_easy_setopt(easy, CURLOPT_SHARE, request.pool->share()));
    // Only the session's anchors: no bundle of libcurl's own, which it would read again per connection. Nor
    // libcurl's cache of anchors, which would hand one session's store (keyed by the absent bundle) to the
    // connections of every other session of the I/O thread.
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
    set(curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_anchors));
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, request.pool.get()));

    if (request.method == "GET") {
        set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
    } else if (request.method == "HEAD") {
        set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
    } else {
        if (request.method == "POST") {
            set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
        } else {
            set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
        }
        if (has_body(request.method, request.body)) {
            set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.body.size())));
            set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()));
        }
    }

    if (!request.headers.valid()) {
        return false;
    }
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a field with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* extended = curl_slist_append(transfer.header_list, line.c_str());
        if (extended == nullptr) {
            return false;
        }
        transfer.header_list = extended;
    }
    if (!request.headers.contains("Expect")) {
        // No "100-continue" round trip before a body: the platform does not make one either.
        transfer.header_list = curl_slist_append(transfer.header_list, "Expect:");
    }
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_list));
    return ok;
}

}  // namespace

// The idle connections a session keeps for reuse (each session keeps its own): enough for this many hosts
// at the per-host limit, or this many when there is no limit.
constexpr long kHostsKeptPerSession = 4;
constexpr long kConnectionsKeptWithoutLimit = 32;

struct IoThread::Loop {
    IoThread* owner;
    CURLM* multi = nullptr;
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers;

    Loop(IoThread* owner_, long max_connections_per_host) : owner(owner_) {
        detail::ensure_curl_initialised();
        multi = curl_multi_init();
        if (multi == nullptr) {
            throw std::bad_alloc();
        }
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, max_connections_per_host);
        // Left to itself, libcurl keeps four idle connections per transfer under way: as a burst ends it
        // closes all but four of the connections the burst opened, and the next burst pays their TLS
        // handshakes again. A session keeps what it may open to a few hosts.
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS,
                          max_connections_per_host > 0 ? max_connections_per_host * kHostsKeptPerSession
                                                       : kConnectionsKeptWithoutLimit);
    }
    ~Loop() { curl_multi_cleanup(multi); }

    void add(Start start) {
        auto transfer = std::make_unique<Transfer>();
        transfer->id = start.id;
        transfer->request = std::move(start.request);
        transfer->done = std::move(start.done);
        transfer->touch();
        Transfer* raw = transfer.get();
        transfers.emplace(start.id, std::move(transfer));

        const detail::UrlCheck url = detail::check_url(raw->request.url);
        if (url.error) {
            finish(*raw, *url.error, "the URL cannot be loaded");
            return;
        }
        if (!url.loopback && !online()) {
            finish(*raw, UrlErrorCode::not_connected_to_internet, "no network interface is up");
            return;
        }
        raw->easy = curl_easy_init();
        if (raw->easy == nullptr || !configure(*raw) || curl_multi_add_handle(multi, raw->easy) != CURLM_OK) {
            finish(*raw, UrlErrorCode::unknown, "the transfer cannot be set up");
        }
    }

    bool online() const { return owner->options_.is_online ? owner->options_.is_online() : true; }

    void cancel(TransferId id) {
        if (const auto found = transfers.find(id); found != transfers.end()) {
            finish(*found->second, UrlErrorCode::cancelled, "cancelled");
        }
    }

    void cancel_all() {
        while (!transfers.empty()) {
            finish(*transfers.begin()->second, UrlErrorCode::cancelled, "cancelled");
        }
    }

    void perform() {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            completed(*transfer, message->data.result);
        }
    }

    // Once per transfer, on a new connection (see may_resend_on_new_connection).
    bool resend_on_new_connection(Transfer& transfer, CURLcode code) {
        long new_connections = -1;
        const bool reused =
            curl_easy_getinfo(transfer.easy, CURLINFO_NUM_CONNECTS, &new_connections) == CURLE_OK &&
            new_connections == 0;
        const bool answer_begun =
            transfer.sink != Transfer::Sink::undecided || !transfer.result.headers.empty();
        if (transfer.resent_on_new_connection ||
            !detail::may_resend_on_new_connection(transfer.request.method, code, reused, answer_begun)) {
            return false;
        }
        transfer.resent_on_new_connection = true;
        curl_multi_remove_handle(multi, transfer.easy);
        curl_easy_setopt(transfer.easy, CURLOPT_FRESH_CONNECT, 1L);
        transfer.result = TransferResult{};
        transfer.touch();
        return curl_multi_add_handle(multi, transfer.easy) == CURLM_OK;
    }

    void completed(Transfer& transfer, CURLcode code) {
        if (code != CURLE_OK && !transfer.body_limit_exceeded && resend_on_new_connection(transfer, code)) {
            return;
        }
        if (transfer.body_limit_exceeded &&
            (transfer.sink == Transfer::Sink::file || !transfer.cut_at_limit)) {
            finish(transfer, UrlErrorCode::bad_server_response,
                   "the answer is longer than the request allows");
            return;
        }
        if (code == CURLE_OK || transfer.body_limit_exceeded) {
            transfer.result.body_truncated = transfer.body_limit_exceeded;
            long status = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
            transfer.result.status = static_cast<int>(status);
            finish(transfer, std::nullopt, {});
            return;
        }
        UrlErrorCode error = detail::url_error_code(code);
        std::string detail = curl_easy_strerror(code);
        if (transfer.write_error != 0) {
            detail = std::strerror(transfer.write_error);
        }
        if ((error == UrlErrorCode::cannot_connect_to_host || error == UrlErrorCode::cannot_find_host) &&
            !detail::check_url(transfer.request.url).loopback && !online()) {
            error = UrlErrorCode::not_connected_to_internet;
        }
        finish(transfer, error, detail);
    }

    // Ends transfers that went without traffic for their idle time-out; returns how long the loop may
    // sleep until the next one is due.
    std::chrono::milliseconds expire_idle() {
        const SteadyTime now = std::chrono::steady_clock::now();
        std::vector<Transfer*> expired;
        SteadyTime next = now + kLongestPoll;
        for (const auto& [id, transfer] : transfers) {
            const SteadyTime deadline = transfer->idle_deadline();
            if (deadline <= now) {
                expired.push_back(transfer.get());
            } else {
                next = std::min(next, deadline);
            }
        }
        for (Transfer* transfer : expired) {
            finish(*transfer, UrlErrorCode::timed_out, "no traffic within the time-out");
        }
        // Round up: waking a little late is harmless, waking early costs a turn.
        return std::chrono::ceil<std::chrono::milliseconds>(next - now);
    }

    void finish(Transfer& transfer, std::optional<UrlErrorCode> error, std::string detail) {
        if (transfer.easy != nullptr) {
            curl_multi_remove_handle(multi, transfer.easy);
            char* url = nullptr;
            curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url);
            transfer.result.url = url != nullptr ? url : transfer.request.url;
        } else {
            transfer.result.url = transfer.request.url;
        }
        transfer.result.error = error;
        transfer.result.error_detail = std::move(detail);
        detail::Completion done = std::move(transfer.done);
        TransferResult result = std::move(transfer.result);
        owner->completed();
        // The result goes on its way first: freeing the easy handle (it leaves the session's pool then,
        // which the transfer keeps alive until it has) is no part of the way back to the caller.
        const Forget forget{transfers, transfer.id};
        done(std::move(result));
    }

    // Drops a transfer that has ended, even when passing its result on throws.
    struct Forget {
        std::unordered_map<TransferId, std::unique_ptr<Transfer>>& transfers;
        TransferId id;
        ~Forget() { transfers.erase(id); }
    };

    void wait(std::chrono::milliseconds timeout) {
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout.count()), nullptr);
    }
};

IoThread::IoThread() : IoThread(Options{}) {}

IoThread::IoThread(Options options) : options_(std::move(options)) {
    if (!options_.is_online) {
        options_.is_online = &detail::has_network_interface;
    }
    detail::keep_tls_until_exit();
    thread_ = async::LaunchedThread([this] {
        pthread_setname_np(pthread_self(), "tavit-http-io");
        run();
    });
}

IoThread::~IoThread() {
    shutdown();
}

void IoThread::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) {
            return;
        }
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

TransferId IoThread::start(detail::TransferRequest request, detail::Completion done) {
    TransferId id = 0;
    bool accepted = false;
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
        if (!stopping_) {
            ++active_;
            commands_.emplace_back(Start{id, std::move(request), std::move(done)});
            accepted = true;
        }
        failure = start_failure_;
    }
    if (accepted) {
        wake();
        return id;
    }
    // Shut down, or libcurl could not start: nothing will move this transfer.
    TransferResult result;
    result.error = failure.empty() ? UrlErrorCode::cancelled : UrlErrorCode::unknown;
    result.error_detail = failure.empty() ? "the HTTP client has shut down" : failure;
    result.url = request.url;
    done(std::move(result));
    return id;
}

void IoThread::cancel(TransferId id) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        commands_.emplace_back(Cancel{id});
    }
    wake();
}

void IoThread::wake() {
    Loop* loop = nullptr;
    {
        std::lock_guard lock(mutex_);
        loop = loop_.get();
    }
    // Before the loop is made the thread has not looked at the commands yet: it finds them.
    if (loop != nullptr) {
        curl_multi_wakeup(loop->multi);
    }
}

std::size_t IoThread::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void IoThread::completed() {
    std::lock_guard lock(mutex_);
    --active_;
}

void IoThread::fail_everything(const std::string& reason) {
    std::vector<Command> commands;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        start_failure_ = reason;
        commands.swap(commands_);
    }
    for (Command& command : commands) {
        if (auto* start = std::get_if<Start>(&command)) {
            TransferResult result;
            result.error = UrlErrorCode::unknown;
            result.error_detail = reason;
            result.url = start->request.url;
            completed();
            start->done(std::move(result));
        }
    }
}

void IoThread::run() {
    // libcurl's process-wide set-up (TLS's configuration with it) happens here, off the thread that made
    // this one, which may be PowerPoint's main thread.
    try {
        auto loop = std::make_unique<Loop>(this, options_.max_connections_per_host);
        std::lock_guard lock(mutex_);
        loop_ = std::move(loop);
    } catch (const std::bad_alloc&) {
        fail_everything("the HTTP client cannot start: out of memory");
        return;
    } catch (const std::exception& error) {
        fail_everything(error.what());
        return;
    }
    for (;;) {
        std::vector<Command> commands;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            commands.swap(commands_);
            stopping = stopping_;
        }
        for (Command& command : commands) {
            if (auto* start = std::get_if<Start>(&command)) {
                loop_->add(std::move(*start));
            } else {
                loop_->cancel(std::get<Cancel>(command).id);
            }
        }
        if (stopping) {
            loop_->cancel_all();
            return;
        }
        loop_->perform();
        loop_->wait(loop_->expire_idle());
    }
}

}  // namespace tavit::platform::http
