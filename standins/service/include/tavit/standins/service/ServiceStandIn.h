// The service stand-in: a loopback HTTPS server for tests and the demo, standing in for every service the
// deliverables talk to. Routes are scripted per method and path; every request is recorded as it arrived
// (method, path, query, headers, body bytes before any decoding); replies can carry any status, arrive
// late or slowly, or not at all (the connection is dropped). A server whose certificate comes from
// another authority is a stand-in started with that authority.
//
// Tests start it in-process on a free port; the program tavit-service starts it for the demo.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tavit/standins/service/TestCertificateAuthority.h"

namespace tavit::standins::service {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct RecordedRequest {
    std::string method;
    std::string path;
    // The path as sent, percent escapes kept.
    std::string rawPath;
    // The query as sent, without the "?"; empty when there was none.
    std::string query;
    HeaderMap headers;
    // The body bytes as they came over the wire (a compressed body stays compressed).
    std::string body;
    // The client's port of the connection that carried it: requests of one connection share it.
    int clientPort = 0;

    // The first value of a header; empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/json";
    // Waits this long before answering (slow service; the wait ends early when the server stops).
    std::chrono::milliseconds delay{0};
    // Sends the body in pieces of this many bytes, `chunkInterval` apart, with chunked transfer encoding
    // (a slow body); 0 sends it at once.
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkInterval{0};
    // Closes the connection without answering.
    bool dropConnection = false;
    // With chunkSize: the body is sent this many times over, one copy after another (a long body the
    // stand-in does not hold).
    std::size_t repeat = 1;
    // With chunkSize, when set: counts the body bytes the connection took, to show how far a client let
    // a body come before it stopped the transfer.
    std::shared_ptr<std::atomic<std::size_t>> sentBytes;
    // When set: the answer names the body's whole length but sends only its first `stallAfter` bytes, then
    // nothing more until the server stops (a server that stalls in the middle of a body).
    std::size_t stallAfter = 0;

    static Reply withStatus(int status, std::string body = {});
    static Reply json(std::string body, int status = 200);
    static Reply dropped();
    // `status` (301, 302, 303, 307 or 308) with a Location field.
    static Reply redirect(int status, std::string location);
    // `size` bytes in pieces of `chunkSize`, `interval` apart.
    static Reply slowBody(std::size_t size, std::size_t chunkSize, std::chrono::milliseconds interval);
    Reply&& after(std::chrono::milliseconds wait) && {
        delay = wait;
        return std::move(*this);
    }
};

// Called on a server thread for each request (a thread per connection); requests that arrive together call it
// at the same time.
using Route = std::function<Reply(const RecordedRequest&)>;

class ServiceStandIn {
  public:
    struct Options {
        // Signs the server's certificate; null: an authority of the stand-in's own.
        const TestCertificateAuthority* authority = nullptr;
        std::string host = "127.0.0.1";
        // 0: a free port.
        int port = 0;
    };

    // Starts listening before it returns. Throws std::runtime_error when it cannot.
    ServiceStandIn();
    explicit ServiceStandIn(Options options);
    // Stops (see stop()).
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>", no trailing slash.
    std::string baseUrl() const;
    std::string url(const std::string& path) const { return baseUrl() + path; }
    // The authority a client must trust to reach this server.
    const TestCertificateAuthority& authority() const { return *authority_; }
    // The server's own certificate (PEM), for a client that can trust a single certificate only.
    std::string certificatePem() const { return certificate_.certificatePem(); }

    // Answers `method` requests for exactly `path` (no query). Unscripted requests get 404. A later
    // script for the same method and path replaces the earlier one.
    void on(const std::string& method, const std::string& path, Route route);
    void on(const std::string& method, const std::string& path, Reply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived; false when `timeout` passed first. A test waits as
    // long as for work nothing in it times (kWaitLimit of tavit/testing/Wait.h, which follows the tree's time
    // scale): a client on a starved processor can take many seconds to send a request.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

    // Ends pending waits and slow replies, closes the listening socket, shuts down the connections still
    // open (a client is waited for however long it is silent until then) and joins the server's threads.
    // Idempotent.
    void stop();

    class Server;

  private:
    Reply answer(const RecordedRequest& request);
    // Waits `duration` unless the server stops first; false when it stopped.
    bool pause(std::chrono::milliseconds duration);

    std::unique_ptr<TestCertificateAuthority> ownAuthority_;
    const TestCertificateAuthority* authority_;
    ServerCertificate certificate_;
    std::string host_;
    int port_ = 0;
    std::unique_ptr<Server> server_;
    std::thread listener_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Shared, so that a route keeps its state across calls and runs outside the lock.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> routes_;
    std::vector<RecordedRequest> requests_;
    bool stopping_ = false;
};

}  // namespace tavit::standins::service
