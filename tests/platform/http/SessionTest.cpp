#include "tavit/http/Session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "HttpTestSupport.h"
#include "tavit/async/WhenAll.h"
#include "tavit/testing/ChildRun.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::http {
namespace {

using namespace std::chrono_literals;
using standins::service::RecordedRequest;
using testing::HttpTest;
using testing::Outcome;
using testing::Reply;

class SessionTest : public HttpTest {};

TEST_F(SessionTest, SendsTheRequestWithTheSessionsHeadersAndResumesOnTheAwaitersExecutor) {
    standIn_.on("POST", "/v1/items", Reply::json(R"({"id":7})", 201));
    SessionConfiguration configuration;
    // Accept is set here and again on the request, so that the recorded value shows which of the
    // two wins.
    configuration.default_headers = {{"User-Agent", "Tavit/1.0"}, {"Accept", "application/json"}};
    configuration.modifier = [](Request& request) { request.headers.set("X-Request-Id", "r-1"); };
    Request request = Request::post(standIn_.url("/v1/items?draft=1"));
    request.headers.set("Accept", "*/*");
    request.set_json_body({{"name", "Poll"}});

    const auto outcome = await(session(configuration).send(request));

    ASSERT_TRUE(outcome.value) << outcome.http_error().what();
    EXPECT_EQ(outcome.value->status, 201);
    EXPECT_EQ(outcome.value->body, R"({"id":7})");
    EXPECT_EQ(outcome.value->headers.get("content-type"), "application/json");
    EXPECT_EQ(outcome.value->url, standIn_.url("/v1/items?draft=1"));
    // The transfer runs on the I/O thread, yet the awaiting coroutine must continue on the thread
    // that runs the test's loop. Code after a co_await relies on that to use its state without
    // locks.
    EXPECT_EQ(outcome.resumed_on, std::this_thread::get_id());

    const auto requests = standIn_.requests();
    ASSERT_EQ(requests.size(), 1U);
    const RecordedRequest& recorded = requests[0];
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/v1/items");
    EXPECT_EQ(recorded.query, "draft=1");
    EXPECT_EQ(recorded.body, R"({"name":"Poll"})");
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    EXPECT_EQ(recorded.header("User-Agent"), "Tavit/1.0");
    EXPECT_EQ(recorded.header("Accept"), "*/*");  // the request's own field wins
    // The default has to be replaced, not sent beside the request's own field; a comparison of the
    // value alone could miss a second one.
    EXPECT_EQ(recorded.headers.count("Accept"), 1U);
    EXPECT_EQ(recorded.header("X-Request-Id"), "r-1");
    // libcurl may add "Expect: 100-continue" to a request with a body on its own, which costs a
    // wait for the server's go-ahead.
    EXPECT_FALSE(recorded.hasHeader("Expect"));
}

// The client's connections to the stand-in among this process's descriptors.
std::vector<int> connectionsTo(int port) {
    std::vector<int> found;
    // Linux lists a process's open descriptors here by number. The listing includes files, pipes
    // and the directory being read; getpeername() fails on those and on listening sockets, which
    // drops them.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // Matching the peer's port picks the client's end. The server's end of the same connection
        // has the client's port as its peer and would not match.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.ss_family == AF_INET &&
            ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port) {
            found.push_back(fd);
        }
    }
    return found;
}

TEST_F(SessionTest, KeepsItsConnectionsFromTheProgramsItsProcessStarts) {
    standIn_.on("GET", "/v1/ping", Reply::json("{}"));
    Session client = session();
    const auto outcome = await(client.send(Request::get(standIn_.url("/v1/ping"))));
    ASSERT_TRUE(outcome.value) << outcome.http_error().what();
    // The pool keeps the connection for the next request: it is open now, and closed on exec.
    const std::vector<int> connections = connectionsTo(standIn_.port());
    // With no connection found, the loop below would check nothing and the test would pass without
    // meaning.
    ASSERT_FALSE(connections.empty());
    for (const int fd : connections) {
        // Without the flag a program started through exec would inherit the socket and hold the
        // connection open after the session had closed it.
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
}

TEST_F(SessionTest, ValidatesTheStatusAndDecodesJson) {
    standIn_.on("GET", "/ok", Reply::json(R"({"flags":["a"]})"));
    standIn_.on("GET", "/missing", Reply::json(R"({"error":"gone"})", 404));
    standIn_.on("GET", "/text", Reply::withStatus(200, "not json"));
    const Session client = session();

    // Without a check passed to send(), a 404 is a value like any other answer; the same request
    // with &successful fails below.
    const auto unvalidated = await(client.send(Request::get(standIn_.url("/missing"))));
    ASSERT_TRUE(unvalidated.value);
    EXPECT_EQ(unvalidated.value->status, 404);

    const auto refused = await(client.send(Request::get(standIn_.url("/missing")), &successful));
    const HttpError error = refused.http_error();
    EXPECT_EQ(error.kind(), HttpError::Kind::unacceptable_status);
    EXPECT_EQ(error.status(), 404);
    // The error keeps the refused answer, so a caller can still read what the server said. The
    // pointer is asserted because the next line follows it.
    ASSERT_NE(error.response(), nullptr);
    EXPECT_EQ(error.response()->body, R"({"error":"gone"})");

    const auto decoded = await(client.send_json(Request::get(standIn_.url("/ok"))));
    ASSERT_TRUE(decoded.value);
    EXPECT_EQ(*decoded.value, nlohmann::json::parse(R"({"flags":["a"]})"));
    EXPECT_EQ(await(client.send_json(Request::get(standIn_.url("/text")))).http_error().kind(),
              HttpError::Kind::decoding_failed);
    // This body is valid JSON, so the failure can come only from the status: send_json() refuses a
    // 404 without being given a check.
    EXPECT_EQ(await(client.send_json(Request::get(standIn_.url("/missing")))).http_error().status(), 404);
}

TEST_F(SessionTest, StopsABodyThatGrowsPastItsLimit) {
    standIn_.on("GET", "/exact", Reply::withStatus(200, std::string(1000, 'e')));
    // Far more than the limit, sent slowly: the request ends long before the whole body could arrive.
    standIn_.on("GET", "/endless", Reply::slowBody(4'000'000, 16 * 1024, 20ms));
    standIn_.on("GET", "/refused", Reply::withStatus(404, std::string(5000, 'n')));
    const Session client = session();
    const auto limited = [](std::string url) {
        Request request = Request::get(std::move(url));
        // The request's own limit cuts the body and marks it. The session's cap behaves
        // differently: a body past that one fails the request.
        request.max_body_size = 1000;
        return request;
    };

    const auto exact = await(client.send(limited(standIn_.url("/exact"))));
    ASSERT_TRUE(exact.value);
    // A body of exactly the limit is whole, so the mark must stay off at 1000 bytes and appear
    // only from the next byte on.
    EXPECT_EQ(exact.value->body.size(), 1000U);
    EXPECT_FALSE(exact.value->body_truncated);

    // The whole body would take 245 pieces 20 ms apart, nearly 5 s, but the first 16 KiB piece
    // already passes the limit. One byte more than the limit is kept, hence 1001, and the cut
    // answer is still a value with its status.
    const auto endless = await(client.send(limited(standIn_.url("/endless"))));
    ASSERT_TRUE(endless.value) << endless.http_error().what();
    EXPECT_EQ(endless.value->status, 200);
    EXPECT_EQ(endless.value->body.size(), 1001U);
    EXPECT_TRUE(endless.value->body_truncated);

    // The limit holds for an error status as well: 5000 bytes are cut to 1001 and the 404 stays
    // readable.
    const auto refused = await(client.send(limited(standIn_.url("/refused"))));
    ASSERT_TRUE(refused.value);
    EXPECT_EQ(refused.value->status, 404);
    EXPECT_EQ(refused.value->body.size(), 1001U);
    EXPECT_TRUE(refused.value->body_truncated);
}

TEST_F(SessionTest, RefusesAFieldThatCouldEndItsLineOrIsNoToken) {
    standIn_.on("GET", "/", Reply::json("{}"));
    // CRLF, a lone LF, a lone CR and a NUL in the value, then a line break in the name, a name
    // with a space and an empty name. The NUL row gives its length, 10, because a string built
    // from the literal alone would end before the NUL and be an ordinary value.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Authorization", "Bearer t\r\nX-Injected: yes"},
        {"Authorization", "Bearer t\nX-Injected: yes"},
        {"Authorization", "Bearer t\rX-Injected: yes"},
        {"Authorization", std::string("Bearer t\0X", 10)},
        {"X-Injected: yes\r\nAccept", "a"},
        {"Bad Name", "a"},
        {"", "a"},
    };
    SessionConfiguration withDefault;
    for (const auto& [name, value] : refused) {
        Request request = Request::get(standIn_.url("/"));
        // First way in: a field on the request itself. The session's defaults and its modifier
        // follow, so each row is tried three times.
        request.headers.add(name, value);
        EXPECT_EQ(await(session().send(request)).http_error().kind(), HttpError::Kind::transport) << name;
        // A default field of the session and one set by the modifier are checked as well.
        withDefault.default_headers = {{name, value}};
        EXPECT_TRUE(await(session(withDefault).send(Request::get(standIn_.url("/")))).error) << name;
        SessionConfiguration modifying;
        modifying.modifier = [name, value](Request& changed) { changed.headers.add(name, value); };
        EXPECT_TRUE(await(session(modifying).send(Request::get(standIn_.url("/")))).error) << name;
    }
    // An error alone would not prove enough, as the field might have gone out before it. None of
    // the 21 sends may have reached the server.
    EXPECT_EQ(standIn_.requestCount(), 0U);

    // Tabs, other bytes and UTF-8 in a value go as they are.
    Request fine = Request::get(standIn_.url("/"));
    fine.headers.add("X-Note", "a\tb \xc3\xa9");
    ASSERT_TRUE(await(session().send(fine)).value);
    EXPECT_EQ(standIn_.requests().back().header("X-Note"), "a\tb \xc3\xa9");
}

TEST_F(SessionTest, FailsWithTheUrlLoadingCodeOfTheTransportFailure) {
    // Answers long after the idle time-out (the stand-in's stop ends the wait).
    standIn_.on("GET", "/late", Reply::withStatus(200).after(30s));
    standIn_.on("GET", "/dropped", Reply::dropped());
    // Passed to the server by pointer, so the authority is declared first and destroyed last.
    const standins::service::TestCertificateAuthority otherAuthority("Other CA");
    const testing::ServiceStandIn other(testing::ServiceStandIn::Options{&otherAuthority});
    // The server is made and destroyed inside the lambda. That yields a port that was valid a
    // moment ago and that its listener has now left.
    const int closedPort = [] {
        testing::ServiceStandIn closing;
        return closing.port();
    }();
    // An I/O thread of its own whose check reports no network, so the fixture's thread stays
    // online for the other rows. It is declared before the table because a session in there refers
    // to it.
    IoThread offline(IoThread::Options{[] { return false; }});

    struct Case {
        const char* name;
        Session session;
        Request request;
        UrlErrorCode code;
    };
    SessionConfiguration quick;
    // Far below the 30 s of the late answer, and far below the 10 s after which await() gives up.
    quick.idle_timeout = 150ms;
    const Case cases[] = {
        {"closed port", session(), Request::get("https://127.0.0.1:" + std::to_string(closedPort) + "/"),
         UrlErrorCode::cannot_connect_to_host},
        {"idle time-out", session(quick), Request::get(standIn_.url("/late")), UrlErrorCode::timed_out},
        {"dropped connection", session(), Request::get(standIn_.url("/dropped")),
         UrlErrorCode::network_connection_lost},
        {"certificate of another authority", session(), Request::get(other.url("/")),
         UrlErrorCode::server_certificate_untrusted},
        {"offline", Session(offline), Request::get("https://service.example/"),
         UrlErrorCode::not_connected_to_internet},
        {"scheme", session(), Request::get("ftp://127.0.0.1/file"), UrlErrorCode::unsupported_url},
        {"malformed", session(), Request::get("https://exa mple.com:99999/"), UrlErrorCode::bad_url},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // await() gives up after 10 s: none of these may wait for the late answer.
        const HttpError error = await(c.session.send(c.request)).http_error();
        // The kind is the same even for rows that never open a connection, such as the unsupported
        // scheme and the malformed address; the code tells them apart.
        EXPECT_EQ(error.kind(), HttpError::Kind::transport);
        EXPECT_EQ(error.code(), c.code) << error.what();
        // The error names the address as the caller wrote it, even where it could not be parsed.
        EXPECT_EQ(error.url(), c.request.url);
    }
}

TEST_F(SessionTest, TrustsOnlyItsOwnAnchorsAndSharesNoConnectionWithOtherSessions) {
    standIn_.on("GET", "/", Reply::json("{}"));
    const Session trusting = session();
    SessionConfiguration systemAndTest;
    // Adds the test authority to the system's anchors, whereas TlsTrust::only() takes their place.
    systemAndTest.trust.extra_anchors_pem = testing::testAuthority().certificatePem();
    // The system's anchors alone do not know the test authority, even right after another session of
    // the same process has a verified connection to that server.
    const struct {
        // The rows run in order, and the order matters: the first leaves a verified connection
        // behind, which the second must not borrow. The last repeats the first to show that the
        // refusal in between did no harm to the trusting session.
        const char* name;
        Session session;
        bool reached;
    } cases[] = {
        {"test authority only", trusting, true},
        {"system anchors only", Session(io_), false},
        {"system and test authority", Session(io_, systemAndTest), true},
        {"test authority again", trusting, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = await(c.session.send(Request::get(standIn_.url("/"))));
        if (c.reached) {
            EXPECT_TRUE(outcome.value) << outcome.http_error().what();
        } else {
            EXPECT_EQ(outcome.http_error().code(), UrlErrorCode::server_certificate_untrusted);
        }
    }
    SessionConfiguration malformed;
    malformed.trust = TlsTrust::only("not a certificate");
    // Anchors that cannot be read are reported by the constructor, so a session with broken trust
    // never exists and no request has to discover it.
    EXPECT_THROW(Session(io_, malformed), std::invalid_argument);
}

TEST_F(SessionTest, ARequestTimeOutOverridesTheSessionsAndTrafficKeepsTheRequestAlive) {
    // 9 pieces 100 ms apart: 800 ms in all, never 500 ms without traffic.
    standIn_.on("GET", "/trickle", Reply::slowBody(90, 10, 100ms));
    // Shorter than the 800 ms the body takes, longer than the 100 ms between its pieces. A limit
    // on the whole transfer would fail this request; a limit on silence must not.
    SessionConfiguration quick;
    quick.idle_timeout = 500ms;
    const Session client = session(quick);
    // The connection is made first: a slow machine (sanitizers) may take longer than the time-out for it.
    standIn_.on("GET", "/", Reply::json("{}"));
    Request warmUp = Request::get(standIn_.url("/"));
    // The request's own time-out replaces the session's 500 ms, here with a longer one; the
    // impatient request below does so with a shorter one.
    warmUp.timeout = 10s;
    ASSERT_TRUE(await(client.send(warmUp)).value);
    const auto trickled = await(client.send(Request::get(standIn_.url("/trickle"))));
    ASSERT_TRUE(trickled.value) << trickled.http_error().what();
    EXPECT_EQ(trickled.value->body.size(), 90U);

    Request impatient = Request::get(standIn_.url("/trickle"));
    // Half the gap between two pieces, so the silence before the next piece is enough to end it.
    impatient.timeout = 50ms;
    EXPECT_EQ(await(client.send(impatient)).http_error().code(), UrlErrorCode::timed_out);
}

TEST_F(SessionTest, CancellingTheAwaitingTaskAbortsItsTransferOnly) {
    standIn_.on("GET", "/endless", Reply::slowBody(1000, 1, 50ms));
    standIn_.on("GET", "/quick", Reply::json("{}"));
    const Session client = session();

    Outcome<Response> cancelled;
    Outcome<Response> sibling;
    // The handle is kept because the cancel goes through it; the sibling's is dropped, and its
    // task goes on in the scope.
    auto handle = scope_.spawn(
        loop_, testing::capture(client.send(Request::get(standIn_.url("/endless"))), &cancelled));
    scope_.spawn(loop_, testing::capture(client.send(Request::get(standIn_.url("/endless"))), &sibling));
    // Both requests must have reached the server, or the cancel could hit one still waiting to be
    // sent and prove nothing about a running transfer.
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 2; });
    const auto start = std::chrono::steady_clock::now();
    handle.cancel();
    tavit::testing::waitUntil(loop_, [&] { return cancelled.done; });
    // Left alone, the transfer would take 50 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The awaiting task is not simply dropped: it continues with an error that says it was
    // cancelled, so its own clean-up code runs.
    EXPECT_TRUE(cancelled.http_error().cancelled());
    EXPECT_EQ(cancelled.http_error().code(), UrlErrorCode::cancelled);

    // The I/O thread goes on serving: the sibling is still in flight, and new requests complete.
    EXPECT_FALSE(sibling.done);
    const auto next = await(client.send(Request::get(standIn_.url("/quick"))));
    ASSERT_TRUE(next.value);
    EXPECT_EQ(next.value->status, 200);
}

// A stop only queues the cancel for the I/O thread: until the transfer ends, its task is about to
// continue, not parked. An owner settling its scope waits for the task to hear of the cancel.
TEST_F(SessionTest, SettlingTheScopeWaitsUntilTheCancelledTransfersTaskHasHeardOfIt) {
    standIn_.on("GET", "/late", Reply::withStatus(200).after(30s));
    const Session client = session();
    Outcome<Response> inFlight;
    scope_.spawn(loop_, testing::capture(client.send(Request::get(standIn_.url("/late"))), &inFlight));
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 1; });
    // The task can continue only on the loop, so settle() is given a step that runs it. The 10 s
    // lie well below the 30 s of the answer, so a settled scope means that the cancel arrived.
    EXPECT_TRUE(scope_.settle([this] { loop_.run_until_idle(); }, 10s));
    ASSERT_TRUE(inFlight.done) << "the scope was settled while the cancel was still on its way";
    EXPECT_TRUE(inFlight.http_error().cancelled());
    EXPECT_EQ(scope_.size(), 0U);
}

TEST_F(SessionTest, ShuttingTheIoThreadDownCancelsWhatIsInFlightAndWhatComesLater) {
    standIn_.on("GET", "/late", Reply::withStatus(200).after(5s));
    const Session client = session();
    Outcome<Response> inFlight;
    scope_.spawn(loop_, testing::capture(client.send(Request::get(standIn_.url("/late"))), &inFlight));
    // Shutting down before the request is under way would test only the later case, a send after
    // the shutdown.
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 1; });
    io_.shutdown();
    tavit::testing::waitUntil(loop_, [&] { return inFlight.done; });
    EXPECT_TRUE(inFlight.http_error().cancelled());
    // A send on an I/O thread already shut down ends as cancelled as well; it must not wait for a
    // thread that no longer serves it.
    EXPECT_TRUE(await(client.send(Request::get(standIn_.url("/late")))).http_error().cancelled());
    EXPECT_EQ(io_.active(), 0U);
}

// Session and requests are taken by value because a coroutine keeps its parameters in its frame.
// References to a caller's temporaries, such as session() in the call below, could dangle once the
// coroutine is suspended.
async::Task<std::vector<Response>> sendAll(Session session, std::vector<Request> requests) {
    std::vector<async::Task<Response>> tasks;
    for (Request& request : requests) {
        tasks.push_back(session.send(std::move(request), &successful));
    }
    // Nothing is awaited until all tasks exist, so the requests run side by side and not one after
    // another.
    co_return co_await async::when_all(std::move(tasks));
}

TEST_F(SessionTest, TwoHundredConcurrentRequestsAllComplete) {
    // Echoes the query, so every answer carries the number of its own request and a mix-up between
    // transfers would show.
    standIn_.on("GET", "/item", [](const RecordedRequest& request) { return Reply::json(request.query); });
    std::vector<Request> requests;
    for (int i = 0; i < 200; ++i) {
        requests.push_back(Request::get(standIn_.url("/item?" + std::to_string(i))));
    }
    const auto outcome = await(sendAll(session(), requests));
    ASSERT_TRUE(outcome.value) << testing::Outcome<std::vector<Response>>(outcome).http_error().what();
    ASSERT_EQ(outcome.value->size(), 200U);
    for (int i = 0; i < 200; ++i) {
        // Results stand in the order of the tasks, whatever order the answers came in.
        EXPECT_EQ((*outcome.value)[static_cast<std::size_t>(i)].body, std::to_string(i));
    }
    EXPECT_EQ(standIn_.requestCount(), 200U);
    // No transfer may still be counted once all have answered; a leftover would mean that its
    // place is never given back.
    EXPECT_EQ(io_.active(), 0U);
}

// A burst's connections outlive its end and a quiet spell of single requests, so the next burst pays no TLS
// handshake again.
TEST_F(SessionTest, KeepsABurstsConnectionsForTheNextBurst) {
    // As many requests as the host may have connections: more would have to queue and share, fewer
    // would not fill the pool.
    const long burst = io_.max_connections_per_host();
    // Slow enough that every request of a burst is under way at once, each on a connection of its own.
    standIn_.on("GET", "/slow", Reply::json("{}").after(50ms));
    standIn_.on("GET", "/quick", Reply::json("{}"));
    const Session client = session();
    // The client's port identifies a connection, so the number of different ports among the
    // requests from index first onwards is the number of connections they used.
    const auto portsOf = [&](std::size_t first) {
        std::set<int> ports;
        const auto requests = standIn_.requests();
        for (std::size_t i = first; i < requests.size(); ++i) {
            ports.insert(requests[i].clientPort);
        }
        return ports;
    };
    const std::vector<Request> slow(static_cast<std::size_t>(burst), Request::get(standIn_.url("/slow")));

    ASSERT_TRUE(await(sendAll(client, slow)).value);
    const std::set<int> opened = portsOf(0);
    // One connection for each request is the precondition for the rest: if some had shared one,
    // the second burst could not be compared with the first.
    ASSERT_EQ(opened.size(), static_cast<std::size_t>(burst));
    // The quiet spell: one request at a time needs a single connection, so the others lie idle and
    // a pool that trims idle connections would close them here.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(await(client.send(Request::get(standIn_.url("/quick")))).value);
    }
    // Taken after the quiet spell, so that portsOf() skips the first burst and the three single
    // requests.
    const std::size_t secondBurst = standIn_.requestCount();
    ASSERT_TRUE(await(sendAll(client, slow)).value);

    const std::set<int> reused = portsOf(secondBurst);
    EXPECT_EQ(reused.size(), static_cast<std::size_t>(burst));
    // The stand-in drops a connection left idle for a second: a sanitizer's slowing can stretch the quiet
    // spell past that, and the server, not the session, closes them.
    if (tavit::testing::kTimeIsMeaningful) {
        // std::includes needs sorted ranges, which a std::set gives. Both sets are of the burst's
        // size, so inclusion means that the very same connections were used.
        EXPECT_TRUE(std::includes(opened.begin(), opened.end(), reused.begin(), reused.end()))
            << "the second burst opened new connections";
    }
}

}  // namespace
}  // namespace tavit::platform::http
