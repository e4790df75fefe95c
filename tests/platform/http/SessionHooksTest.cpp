// The session's hooks: interceptor (adapt and retry) and redirect handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <gsl/util>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestSupport.h"
#include "tavit/http/Session.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::http {
namespace {

using namespace std::chrono_literals;
using standins::service::RecordedRequest;
using testing::HttpTest;
using testing::Outcome;
using testing::Reply;

// Stamps each attempt with its number and answers failures with a scripted list of decisions; records
// what it was asked.
class ScriptedInterceptor final : public Interceptor {
  public:
    // Consumed from the front, one for each call of retry(). Once the list is empty the answer is
    // do_not_retry(), so a test that scripts two retries allows three attempts at most.
    std::vector<RetryDecision> decisions;
    // One entry for each call of retry(): last path segment, status, error code as a number and
    // retry count, as in "/flaky 503 -1 #0".
    std::vector<std::string> asked;
    // Makes adapt() throw before it raises attempts, so a failed adaptation is not counted as an
    // attempt.
    bool adaptFails = false;
    int attempts = 0;

    // The co_return below makes this a coroutine, so the exception is caught by the task's promise
    // instead of leaving the call itself.
    async::Task<Request> adapt(Request request) override {
        if (adaptFails) {
            throw std::runtime_error("no token");
        }
        // Raised before use: the first attempt carries "Bearer 1", and the number a server records
        // tells which attempt it saw.
        request.headers.set("Authorization", "Bearer " + std::to_string(++attempts));
        co_return request;
    }

    async::Task<RetryDecision> retry(Request request, HttpError error, int retry_count) override {
        asked.push_back(request.url.substr(request.url.rfind('/')) + " " + std::to_string(error.status()) +
                        " " + std::to_string(static_cast<int>(error.code())) + " #" +
                        std::to_string(retry_count));
        if (decisions.empty()) {
            co_return RetryDecision::do_not_retry();
        }
        // Copied, not referenced: the erase that follows would invalidate a reference to the front
        // element.
        RetryDecision next = decisions.front();
        decisions.erase(decisions.begin());
        co_return next;
    }
};

class SessionHooksTest : public HttpTest {
  protected:
    // The session gets the loop's clock, so a delayed retry waits for the time a test advances and
    // not for real seconds.
    Session intercepted(std::shared_ptr<Interceptor> interceptor) {
        SessionConfiguration configuration;
        configuration.interceptor = std::move(interceptor);
        configuration.clock = &loop_.clock();
        return session(configuration);
    }

    // Answers 503 `failures` times, then 200.
    void failFirst(const std::string& path, int failures) {
        // The count lives in the handler and carries over from one request to the next. With
        // failures = 2, requests one and two raise it to 1 and 2 and get 503; the third raises it
        // to 3 and gets 200.
        standIn_.on("GET", path, [failures, count = 0](const RecordedRequest&) mutable {
            return ++count <= failures ? Reply::withStatus(503) : Reply::json("{}");
        });
    }

    std::vector<std::string> authorizations() const {
        std::vector<std::string> values;
        for (const auto& request : standIn_.requests()) {
            values.push_back(request.header("Authorization"));
        }
        return values;
    }
};

TEST_F(SessionHooksTest, AdaptsEveryAttemptAndRetriesAsTheInterceptorDecides) {
    failFirst("/flaky", 2);
    auto interceptor = std::make_shared<ScriptedInterceptor>();
    interceptor->decisions = {RetryDecision::retry(), RetryDecision::retry()};
    // The &successful check turns a 503 into an error; a send without a check hands such an answer
    // back as an ordinary value.
    const auto outcome =
        await(intercepted(interceptor).send(Request::get(standIn_.url("/flaky")), &successful));
    ASSERT_TRUE(outcome.value) << outcome.http_error().what();
    EXPECT_EQ(outcome.value->status, 200);
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"Bearer 1", "Bearer 2", "Bearer 3"}));
    // Two entries for three attempts, because the last one succeeded and raised no question. The
    // retry count starts at 0, and the code of a refused status prints as -1.
    EXPECT_EQ(interceptor->asked, (std::vector<std::string>{"/flaky 503 -1 #0", "/flaky 503 -1 #1"}));
}

TEST_F(SessionHooksTest, EndsWithTheErrorOrWhatTheInterceptorThrowsInstead) {
    standIn_.on("GET", "/down", Reply::withStatus(500));
    auto giveUp = std::make_shared<ScriptedInterceptor>();
    // The first 500 is retried and the second is given up, which makes two requests and leaves the
    // caller with the 500 itself.
    giveUp->decisions = {RetryDecision::retry(), RetryDecision::do_not_retry()};
    EXPECT_EQ(await(intercepted(giveUp).send(Request::get(standIn_.url("/down")), &successful))
                  .http_error()
                  .status(),
              500);
    EXPECT_EQ(standIn_.requestCount(), 2U);

    auto replace = std::make_shared<ScriptedInterceptor>();
    // The exception handed to fail() reaches the caller in place of the HTTP error. It is no
    // HttpError, so the test rethrows the stored pointer to see its type.
    replace->decisions = {RetryDecision::fail(std::make_exception_ptr(std::runtime_error("signed out")))};
    const auto replaced = await(intercepted(replace).send(Request::get(standIn_.url("/down")), &successful));
    ASSERT_TRUE(replaced.error);
    EXPECT_THROW(std::rethrow_exception(replaced.error), std::runtime_error);

    auto failing = std::make_shared<ScriptedInterceptor>();
    failing->adaptFails = true;
    const HttpError adaptation =
        await(intercepted(failing).send(Request::get(standIn_.url("/down")))).http_error();
    EXPECT_EQ(adaptation.kind(), HttpError::Kind::adaptation_failed);
    // A failed adaptation is put to retry() like any other failure. No answer exists, so the
    // status is 0, and with no decision scripted the request ends there.
    EXPECT_EQ(failing->asked, (std::vector<std::string>{"/down 0 -1 #0"}));
    // Two requests came from giveUp and one from replace.
    EXPECT_EQ(standIn_.requestCount(), 3U);  // the failed adaptation sent nothing
}

// A signed request is adapted when its turn for a connection comes, not when it is made; one cancelled while
// it waits leaves the line at once, and the turns go on to the others.
TEST_F(SessionHooksTest, SignsARequestWhenItsTurnComesAndLetsACancelledWaiterGo) {
    // The answers wait until the test lets them go, however slowly the requests are made.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared by value with the handler, so it stays alive for a handler that is still
    // looping when the test function has returned.
    standIn_.on("GET", "/slow", [released](const RecordedRequest&) {
        while (!released->load()) {
            std::this_thread::sleep_for(10ms);
        }
        return Reply::withStatus(200);
    });
    // Releases the handlers however the test is left; without it, an early exit would leave them
    // looping on a flag nobody sets.
    const auto release = gsl::finally([released] { released->store(true); });
    auto interceptor = std::make_shared<ScriptedInterceptor>();
    const Session client = intercepted(interceptor);
    // One request for each connection the host is allowed, plus two that must wait: index turns is
    // the one cancelled below, index turns + 1 the one that later gets its turn.
    const auto turns = static_cast<std::size_t>(io_.max_connections_per_host());
    // Sized before anything is spawned, because each task keeps a pointer to its element and
    // growing the vector would move the elements away.
    std::vector<Outcome<Response>> outcomes(turns + 2);
    std::vector<async::TaskHandle<void>> handles;
    for (auto& outcome : outcomes) {
        handles.push_back(scope_.spawn(
            loop_,
            testing::capture(client.send(Request::get(standIn_.url("/slow")), &successful), &outcome)));
    }
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == turns; });
    // Lets the two waiting requests run as far as they can. Without this step the count below
    // could be right merely because they had not started yet.
    loop_.run_until_idle();
    EXPECT_EQ(interceptor->attempts, static_cast<int>(turns)) << "the others wait unsigned";

    // No answer has been released at this point, so the waiter can end only through the cancel and
    // not because a connection came free.
    handles[turns].cancel();
    tavit::testing::waitUntil(loop_, [&] { return outcomes[turns].done; });
    EXPECT_FALSE(outcomes[0].done) << "the cancel did not wait for a turn";
    EXPECT_TRUE(outcomes[turns].http_error().cancelled());

    released->store(true);
    tavit::testing::waitUntil(loop_, [&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.done; });
    });
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (i != turns) {
            EXPECT_TRUE(outcomes[i].value) << i;
        }
    }
    // Of turns + 2 requests the cancelled one was never adapted and never sent, hence turns + 1 in
    // both counts.
    EXPECT_EQ(interceptor->attempts, static_cast<int>(turns + 1));
    EXPECT_EQ(standIn_.requestCount(), turns + 1);
}

TEST_F(SessionHooksTest, ARequestsOwnInterceptorTakesThePlaceOfTheSessions) {
    failFirst("/own", 1);
    auto sessions = std::make_shared<ScriptedInterceptor>();
    auto own = std::make_shared<ScriptedInterceptor>();
    own->decisions = {RetryDecision::retry()};
    const Session shared = intercepted(sessions);
    const auto outcome = await(shared.send(Request::get(standIn_.url("/own")), &successful, own));
    ASSERT_TRUE(outcome.value) << outcome.http_error().what();
    EXPECT_EQ(own->asked, std::vector<std::string>{"/own 503 -1 #0"});
    // The two interceptors do not stack: the session's neither adapts nor is asked while the
    // request brings its own.
    EXPECT_EQ(sessions->attempts, 0);
    EXPECT_TRUE(sessions->asked.empty());

    // Without one of its own, a request of the same session has the session's.
    standIn_.clearRequests();
    // A null interceptor means the session's. The route's single failure was used up above, so
    // this request succeeds at its first attempt, stamped with the session interceptor's own first
    // number.
    ASSERT_TRUE(await(shared.send(Request::get(standIn_.url("/own")), &successful, nullptr)).value);
    EXPECT_EQ(authorizations(), std::vector<std::string>{"Bearer 1"});
    EXPECT_EQ(sessions->attempts, 1);
}

TEST_F(SessionHooksTest, WaitsOnTheSessionsClockBeforeADelayedRetry) {
    failFirst("/later", 1);
    auto interceptor = std::make_shared<ScriptedInterceptor>();
    interceptor->decisions = {RetryDecision::retry_after(30s)};
    testing::Outcome<Response> outcome;
    scope_.spawn(loop_, testing::capture(
                            intercepted(interceptor).send(Request::get(standIn_.url("/later")), &successful),
                            &outcome));
    // The clock may move only after the 503 has been put to the interceptor; the delay it orders
    // starts from there.
    tavit::testing::waitUntil(loop_, [&] { return interceptor->asked.size() == 1; });
    // At 29 of the 30 seconds nothing may have been sent again; the one second that follows
    // completes the delay and lets the second request out.
    loop_.advance(29s);
    EXPECT_EQ(standIn_.requestCount(), 1U);
    loop_.advance(1s);
    tavit::testing::waitUntil(loop_, [&] { return outcome.done; });
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->status, 200);
    EXPECT_EQ(standIn_.requestCount(), 2U);
}

TEST_F(SessionHooksTest, FollowsRedirectsAsTheRedirectHandlerDecides) {
    standIn_.on("POST", "/form", Reply::redirect(303, "/result?from=form"));
    standIn_.on("PUT", "/moved", Reply::redirect(307, "/target"));
    standIn_.on("GET", "/old", Reply::redirect(302, standIn_.url("/result")));
    standIn_.on("GET", "/loop", Reply::redirect(302, "/loop"));
    standIn_.on("GET", "/result", Reply::json(R"("result")"));
    standIn_.on("PUT", "/target", Reply::json(R"("target")"));

    const Session following = session();
    Request form = Request::post(standIn_.url("/form"), "a=1");
    form.headers.set("Content-Type", "application/x-www-form-urlencoded");
    const auto posted = await(following.send(form));
    ASSERT_TRUE(posted.value);
    // The response names the address that finally answered, not the one first asked for.
    EXPECT_EQ(posted.value->url, standIn_.url("/result?from=form"));
    Request put = Request::post(standIn_.url("/moved"), "payload");
    put.method = "PUT";
    ASSERT_TRUE(await(following.send(put)).value);

    auto requests = standIn_.requests();
    // In order: POST /form, GET /result, PUT /moved, PUT /target. The indices below rest on this,
    // so the size is asserted first.
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[1].method, "GET");  // 303: the body stays behind
    EXPECT_EQ(requests[1].query, "from=form");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_FALSE(requests[1].hasHeader("Content-Type"));
    EXPECT_EQ(requests[3].method, "PUT");  // 307: method and body go along
    EXPECT_EQ(requests[3].path, "/target");
    EXPECT_EQ(requests[3].body, "payload");

    // The route redirects to itself, so only a bound on the number of redirects can end this
    // request.
    EXPECT_EQ(await(following.send(Request::get(standIn_.url("/loop")))).http_error().code(),
              UrlErrorCode::http_too_many_redirects);

    std::vector<std::string> seen;
    SessionConfiguration stopping;
    // The handler gets the follow-up request with its address already resolved. Returning nullopt
    // stops there, and the redirect answer itself, here the 302, becomes the result.
    stopping.redirect_handler = [&seen](Request next, const Response& response) -> std::optional<Request> {
        seen.push_back(std::to_string(response.status) + " " + next.url);
        return std::nullopt;
    };
    const auto stopped = await(session(stopping).send(Request::get(standIn_.url("/old"))));
    ASSERT_TRUE(stopped.value);
    EXPECT_EQ(stopped.value->status, 302);
    EXPECT_EQ(seen, (std::vector<std::string>{"302 " + standIn_.url("/result")}));

    SessionConfiguration rewriting;
    // What the handler returns is what goes out, so a field added here arrives with the redirected
    // request.
    rewriting.redirect_handler = [](Request next, const Response&) -> std::optional<Request> {
        next.headers.set("X-Redirected", "yes");
        return next;
    };
    standIn_.clearRequests();
    ASSERT_TRUE(await(session(rewriting).send(Request::get(standIn_.url("/old")))).value);
    EXPECT_EQ(standIn_.requests().back().header("X-Redirected"), "yes");
}

}  // namespace
}  // namespace tavit::platform::http
