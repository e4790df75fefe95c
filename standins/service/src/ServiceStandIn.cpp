#include "tavit/standins/service/ServiceStandIn.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavit::standins::service {

class ServiceStandIn::Server : public httplib::SSLServer {
  public:
    using httplib::SSLServer::SSLServer;

    // The listening socket once bound; the library keeps it to itself.
    int listeningSocket() const { return svr_sock_; }
};

namespace {

// Where the request's content encoding waits while the server reads the body (see the constructor).
constexpr const char* kSetAsideEncoding = "X-Stand-In-Set-Aside-Content-Encoding";

// Headers the server adds to every request it receives; they did not come over the wire.
bool addedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    const auto mark = request.target.find('?');
    recorded.rawPath = request.target.substr(0, mark);
    if (mark != std::string::npos) {
        recorded.query = request.target.substr(mark + 1);
    }
    for (const auto& [name, value] : request.headers) {
        if (name == kSetAsideEncoding) {
            recorded.headers.emplace("Content-Encoding", value);
        } else if (!addedByServer(name)) {
            recorded.headers.emplace(name, value);
        }
    }
    recorded.body = request.body;
    recorded.clientPort = request.remote_port;
    return recorded;
}

// How long the server waits on a client: for its handshake, for its first request or a later one on the
// same connection, for the rest of a request, or for its reading of the reply. A sanitized program on a
// starved processor can be silent for many seconds anywhere in its exchange (a client may also open a
// connection before it has a request for it); the test that started the stand-in ends it by its own limit,
// and stop() ends the connections still open.
constexpr time_t kClientWaitSeconds = 24 * 60 * 60;

// Runs each connection on a thread of its own, so that a connection held open however long never keeps
// another one waiting; joins them all at shutdown (the server's stop has shut down every connection by then).
class ThreadPerConnection final : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> connection) override {
        std::lock_guard lock(mutex_);
        // The threads whose connection has ended are joined as new ones come, so that they do not pile up.
        std::erase_if(threads_, [](Worker& worker) {
            if (!*worker.ended) {
                return false;
            }
            worker.thread.join();
            return true;
        });
        auto ended = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([connection = std::move(connection), ended] {
                                connection();
                                *ended = true;
                            }),
                            ended});
    }

    void shutdown() override {
        std::vector<Worker> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (Worker& worker : threads) {
            worker.thread.join();
        }
    }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex mutex_;
    std::vector<Worker> threads_;
};

// The port `fd` is bound to when it is a connected TCP socket; 0 otherwise.
int connectedLocalPort(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return 0;
    }
    sockaddr_storage local{};
    length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    if (local.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    }
    if (local.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    }
    return 0;
}

// Shuts down every connection this process accepted on `port`, so that the server's threads waiting on
// a client see its end at once. The server keeps no list of them: the process's descriptors are the list.
void shutDownConnectionsOn(int port) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (connectedLocalPort(fd) == port) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

Reply Reply::withStatus(int status, std::string body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::json(std::string body, int status) {
    return withStatus(status, std::move(body));
}

Reply Reply::dropped() {
    Reply reply;
    reply.dropConnection = true;
    return reply;
}

Reply Reply::redirect(int status, std::string location) {
    Reply reply = withStatus(status);
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

Reply Reply::slowBody(std::size_t size, std::size_t chunkSize, std::chrono::milliseconds interval) {
    Reply reply;
    reply.body.assign(size, 'x');
    // Not a type the server compresses, so every piece leaves when it is written.
    reply.contentType = "application/octet-stream";
    reply.chunkSize = chunkSize;
    reply.chunkInterval = interval;
    return reply;
}

ServiceStandIn::ServiceStandIn() : ServiceStandIn(Options{}) {}

ServiceStandIn::ServiceStandIn(Options options)
    : ownAuthority_(options.authority != nullptr
                        ? nullptr
                        : std::make_unique<TestCertificateAuthority>("Tavit Service Stand-in CA")),
      authority_(options.authority != nullptr ? options.authority : ownAuthority_.get()),
      certificate_(authority_->issue()),
      host_(options.host) {
    server_ = std::make_unique<Server>(certificate_.certificate(), certificate_.privateKey());
    if (!server_->is_valid()) {
        throw std::runtime_error("service stand-in: the TLS context could not be made");
    }
    // The server takes ownership of the queue it is handed.
    server_->new_task_queue = [] { return std::make_unique<ThreadPerConnection>().release(); };
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(100000);
    // The library waits this long for every request of a connection, its first one included: a connection
    // is never closed for a client's silence, only when the client closes it or the stand-in stops.
    server_->set_keep_alive_timeout(kClientWaitSeconds);
    server_->set_read_timeout(kClientWaitSeconds);
    server_->set_write_timeout(kClientWaitSeconds);
    // The server inflates a compressed body before any handler sees it, and refuses one it cannot inflate.
    // The stand-in records bodies as they were sent, so the encoding is set aside before the body is
    // read; the request object is the server's own, changeable one.
    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto& headers = const_cast<httplib::Request&>(request).headers;
        const auto [first, last] = headers.equal_range("Content-Encoding");
        std::vector<std::string> encodings;
        for (auto it = first; it != last; ++it) {
            encodings.push_back(it->second);
        }
        headers.erase(first, last);
        for (auto& encoding : encodings) {
            headers.emplace(kSetAsideEncoding, std::move(encoding));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        const RecordedRequest recorded = record(request);
        const Reply reply = answer(recorded);
        // A reply still waiting when the server stops is dropped, as a server going away would.
        const bool stopped = reply.delay.count() > 0 && !pause(reply.delay);
        if (reply.dropConnection || stopped) {
            if (request.ssl != nullptr) {
                ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
            }
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.headers.emplace(name, value);
        }
        if (reply.stallAfter > 0) {
            // With its length (no chunks, so nothing holds the part back to compress it).
            response.set_content_provider(
                reply.body.size(), reply.contentType,
                [this, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < reply.stallAfter &&
                        !sink.write(reply.body.data() + offset,
                                    std::min(reply.stallAfter, reply.body.size()) - offset)) {
                        return false;
                    }
                    // Silence until the server stops.
                    pause(std::chrono::hours(24));
                    return false;
                });
            return;
        }
        if (reply.chunkSize == 0) {
            response.set_content(reply.body, reply.contentType);
            return;
        }
        response.set_chunked_content_provider(
            reply.contentType, [this, reply](std::size_t offset, httplib::DataSink& sink) {
                const std::size_t total = reply.body.size() * reply.repeat;
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                if (offset > 0 && !pause(reply.chunkInterval)) {
                    return false;
                }
                const std::size_t within = offset % reply.body.size();
                const std::size_t piece = std::min(reply.chunkSize, reply.body.size() - within);
                if (!sink.write(reply.body.data() + within, piece)) {
                    return false;
                }
                if (reply.sentBytes) {
                    *reply.sentBytes += piece;
                }
                return true;
            });
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);

    port_ = options.port == 0 ? server_->bind_to_any_port(host_)
                              : (server_->bind_to_port(host_, options.port) ? options.port : -1);
    if (port_ <= 0) {
        throw std::runtime_error("service stand-in: cannot listen on " + host_ + ":" +
                                 std::to_string(options.port));
    }
    // The library listens with a queue of five connections; a burst of clients while the accepting thread
    // is starved would wait out the retries of a refused handshake. Listening again only deepens the queue.
    ::listen(server_->listeningSocket(), SOMAXCONN);
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that runs: wait for its accept loop.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ServiceStandIn::~ServiceStandIn() {
    stop();
}

std::string ServiceStandIn::baseUrl() const {
    const bool ipv6 = host_.find(':') != std::string::npos;
    return "https://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void ServiceStandIn::on(const std::string& method, const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::make_shared<Route>(std::move(route));
}

void ServiceStandIn::on(const std::string& method, const std::string& path, Reply reply) {
    on(method, path, [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> ServiceStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ServiceStandIn::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool ServiceStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void ServiceStandIn::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void ServiceStandIn::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_) {
        server_->stop();
        // After the listening socket closed: no connection comes after these.
        shutDownConnectionsOn(port_);
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

Reply ServiceStandIn::answer(const RecordedRequest& request) {
    std::shared_ptr<Route> route;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (const auto found = routes_.find({request.method, request.path}); found != routes_.end()) {
            route = found->second;
        }
    }
    changed_.notify_all();
    if (!route) {
        return Reply::json(R"({"error":"no route"})", 404);
    }
    return (*route)(request);
}

bool ServiceStandIn::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

}  // namespace tavit::standins::service
