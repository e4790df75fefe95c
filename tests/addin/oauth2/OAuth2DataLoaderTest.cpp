/*
 * Exercises the loader that sends requests to a resource server, queues those refused for want of
 * a valid token, authorizes once and sends them again. Most tests use an in-memory performer that
 * accepts a single token and records what it saw, while the sign-in routes answer the refresh.
 * Loader calls are made from coroutines that first switch to the actor's executor, and the test
 * awaits their collected results. The redirect test uses the local HTTP server instead, because
 * the following of redirects is what it checks.
 */
#include "tavit/addin/oauth2/OAuth2DataLoader.h"

#include <gtest/gtest.h>

#include <mutex>

#include "SignInFixture.h"

namespace tavit::addin::oauth2 {
namespace {

using namespace std::chrono_literals;
using testing::kTokenAnswer;
using testing::Reply;

// A resource server in memory: refuses with `refusal` every request not signed with "AT-new" (or all of
// them with `refuseAll`), and records what it was sent, in order.
class ResourcePerformer final : public OAuth2RequestPerformer {
  public:
    // Status given to refused requests; a test sets it to 403 to check which refusals the loader
    // steps in for.
    int refusal = 401;
    bool refuseAll = false;

    platform::async::Task<OAuth2PerformerAnswer> perform(platform::http::Request request) override {
        const std::string authorization = request.headers.get("Authorization").value_or("-");
        {
            // The mutex guards sent_, which perform appends to and the test reads through sent().
            std::lock_guard lock(mutex_);
            sent_.push_back(request.url.substr(request.url.rfind('/') + 1) + " " + authorization);
        }
        platform::http::Response response;
        response.url = request.url;
        const bool accepted = !refuseAll && authorization == "Bearer AT-new";
        response.status = accepted ? 200 : refusal;
        co_return OAuth2PerformerAnswer{std::string(accepted ? "{}" : R"({"error":"no"})"), response};
    }

    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

// Sends the requests through the loader one after another on the actor, as callers do, and waits for
// every answer.
platform::async::Task<std::vector<int>> performAll(std::shared_ptr<OAuth2DataLoader> loader,
                                                   std::vector<std::string> urls) {
    // The loader is used from its actor's executor, so the calls below and the plain counters they
    // share need no lock of their own.
    co_await platform::async::switch_to(loader->actor().executor());
    // Starts at -1, which differs from any status or encoded error, so a slot that was never
    // answered stands out.
    auto statuses = std::make_shared<std::vector<int>>(urls.size(), -1);
    // Counts the answers still due. The list must not be empty, because only an answer resumes
    // done and the wait would otherwise never end.
    auto remaining = std::make_shared<std::size_t>(urls.size());
    platform::async::OneShot<> done;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        // The slot index is captured by value, so answers may come in any order. Errors are folded
        // into the same integers as -kind - 1000, below every HTTP status and below -1: a kind
        // with value 5 would become -1005.
        loader->perform(platform::http::Request::get(urls[i]), [=](OAuth2Response response) mutable {
            (*statuses)[i] = response.error ? -static_cast<int>(asOAuth2Error(response.error).kind()) - 1000
                                            : response.response.status;
            if (--*remaining == 0) {
                done.resume();
            }
        });
    }
    co_await done;
    co_return *statuses;
}

// Queues two requests by hand and then has them retried with no token to sign them, returning the
// URL and error each callback received.
platform::async::Task<std::vector<std::string>> retryAllWithoutToken(
    std::shared_ptr<OAuth2DataLoader> loader) {
    co_await platform::async::switch_to(loader->actor().executor());
    auto answers = std::make_shared<std::vector<std::string>>();
    for (const char* path : {"a", "b"}) {
        loader->enqueue(
            platform::http::Request::get(std::string("https://api.test/") + path),
            [answers](OAuth2Response response) {
                answers->push_back(response.request.url + " " + asOAuth2Error(response.error).description());
            });
    }
    // The token goes after queueing and before the retry, so it is the signing of the queued
    // entries that fails.
    loader->oauth2->clientConfig.accessToken.reset();
    loader->retryAll();
    // The answers are read without waiting, so retryAll must have called every callback by the
    // time it returns.
    co_return *answers;
}

class OAuth2DataLoaderTest : public testing::SignInTest {
  protected:
    // Runs after the members below are initialised in their order of declaration; client_ has to
    // precede loader_, which is made from it.
    OAuth2DataLoaderTest() {
        client_->clientConfig.accessToken = "AT-old";
        client_->clientConfig.refreshToken = "RT-1";
        loader_->setRequestPerformer(performer_);
    }

    std::shared_ptr<OAuth2> client_ = makeClient<OAuth2>();
    std::shared_ptr<OAuth2DataLoader> loader_ = OAuth2DataLoader::make(client_);
    std::shared_ptr<ResourcePerformer> performer_ = std::make_shared<ResourcePerformer>();
};

TEST_F(OAuth2DataLoaderTest, RefusedRequestsWaitForOneAuthorizationAndAreResentInArrivalOrder) {
    // The delay keeps the authorization open long enough for all three refusals to arrive while it
    // runs, so they must share it.
    routes_.queueToken("refresh_token", Reply::json(kTokenAnswer).after(100ms));
    auto answered =
        await(performAll(loader_, {"https://api.test/1", "https://api.test/2", "https://api.test/3"}));
    ASSERT_TRUE(answered.value);
    EXPECT_EQ(*answered.value, (std::vector<int>{200, 200, 200}));
    EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 1U);
    // The first round goes out as the caller built it, without a token. Only the resent requests
    // are signed, in the order in which they first arrived.
    EXPECT_EQ(performer_->sent(), (std::vector<std::string>{"1 -", "2 -", "3 -", "1 Bearer AT-new",
                                                            "2 Bearer AT-new", "3 Bearer AT-new"}));
    EXPECT_FALSE(loader_->isAuthorizing);
    EXPECT_FALSE(loader_->enqueued);
}

TEST_F(OAuth2DataLoaderTest, ASecondRefusalPassesThroughAndA403OnlyWhenAskedFor) {
    routes_.queueToken("refresh_token", Reply::json(kTokenAnswer));
    // Even the fresh token is refused, so the request is sent twice and the second 401 goes to the
    // caller instead of starting another authorization.
    performer_->refuseAll = true;
    auto refused = await(performAll(loader_, {"https://api.test/1"}));
    ASSERT_TRUE(refused.value);
    EXPECT_EQ(*refused.value, std::vector<int>{401});
    EXPECT_EQ(performer_->sent().size(), 2U) << "sent once more, then handed back";
    EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 1U);

    performer_->refuseAll = false;
    performer_->refusal = 403;
    client_->clientConfig.accessToken = "AT-stale";
    auto forbidden = await(performAll(loader_, {"https://api.test/2"}));
    EXPECT_EQ(*forbidden.value, std::vector<int>{403});
    // The count is still the one from before: a 403 did not lead to a refresh while
    // alsoIntercept403 was off.
    EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 1U);

    loader_->alsoIntercept403 = true;
    auto intercepted = await(performAll(loader_, {"https://api.test/3"}));
    EXPECT_EQ(*intercepted.value, std::vector<int>{200});
    // The 403 now leads to a second refresh, and the request succeeds with the token it brought.
    EXPECT_EQ(routes_.tokenRequests("refresh_token").size(), 2U);
}

TEST_F(OAuth2DataLoaderTest, AFailedAuthorizationOrSigningAnswersEveryQueuedRequestWithTheError) {
    routes_.queueToken("refresh_token", Reply::json(R"({"error":"invalid_grant"})", 400));
    auto failed = await(performAll(loader_, {"https://api.test/1", "https://api.test/2"}));
    ASSERT_TRUE(failed.value);
    const int invalidGrant = -static_cast<int>(OAuth2Error::Case::invalidGrant) - 1000;
    EXPECT_EQ(*failed.value, (std::vector<int>{invalidGrant, invalidGrant}));
    // Each request went out once and was not sent again after the refresh failed.
    EXPECT_EQ(performer_->sent().size(), 2U);

    // Before, an entry that could not be signed again was never answered.
    auto unsigned_ = await(retryAllWithoutToken(loader_));
    ASSERT_TRUE(unsigned_.value);
    const std::string noToken = OAuth2Error::of(OAuth2Error::Case::noAccessToken).description();
    EXPECT_EQ(*unsigned_.value,
              (std::vector<std::string>{"https://api.test/a " + noToken, "https://api.test/b " + noToken}));
    // The unsigned entries were answered with the error and never reached the performer.
    EXPECT_EQ(performer_->sent().size(), 2U);
}

TEST_F(OAuth2DataLoaderTest, RedirectsAreFollowedSignedAgainOnlyOnTheLoadersHost) {
    client_->clientConfig.accessToken = "AT-now";
    auto loader = OAuth2DataLoader::make(client_, server_.url("/start"));
    EXPECT_EQ(loader->sessionConfiguration().has_value(), true);
    server_.on("GET", "/start", Reply::redirect(302, "/target"));
    // This leads to the same server and port under another name. The comparison is between host
    // names, so localhost does not match 127.0.0.1.
    server_.on("GET", "/away",
               Reply::redirect(302, "https://localhost:" + std::to_string(server_.port()) + "/target"));
    server_.on("GET", "/target", Reply::json("{}"));

    auto followed =
        await(loader->OAuth2Requestable::perform(platform::http::Request::get(server_.url("/start"))));
    ASSERT_TRUE(followed.value);
    EXPECT_EQ(followed.value->response.status, 200);
    EXPECT_EQ(server_.requests().back().path, "/target");
    // The first request carried no token, so the header comes from signing the redirected request.
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer AT-now");

    auto refused =
        await(loader->OAuth2Requestable::perform(platform::http::Request::get(server_.url("/away"))));
    ASSERT_TRUE(refused.value);
    // A redirect that is not approved is no error: the caller gets the 302 itself, and the last
    // request the server saw is /away, not the target.
    EXPECT_EQ(refused.value->response.status, 302);
    EXPECT_EQ(server_.requests().back().path, "/away");
    EXPECT_EQ(
        logger_
            ->linesContaining("Redirected to «localhost» but only approving HTTP redirection on «127.0.0.1»")
            .size(),
        1U);

    // Without a host to compare, or without the loader, nothing is signed.
    const OAuth2DataLoaderSessionTaskDelegate delegate(loader, "127.0.0.1");
    EXPECT_FALSE(delegate.willPerformHTTPRedirection(platform::http::Request::get("urn:x")));
    const OAuth2DataLoaderSessionTaskDelegate orphan(std::weak_ptr<OAuth2DataLoader>(), "127.0.0.1");
    // The host matches here, so the redirect is still followed, but with the loader gone the
    // request comes back without a token. The delegate above gave no request at all.
    const auto unsigned_ =
        orphan.willPerformHTTPRedirection(platform::http::Request::get(server_.url("/target")));
    ASSERT_TRUE(unsigned_);
    EXPECT_FALSE(unsigned_->headers.contains("Authorization"));
}

}  // namespace
}  // namespace tavit::addin::oauth2
