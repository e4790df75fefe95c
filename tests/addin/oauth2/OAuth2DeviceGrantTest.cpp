/*
 * Drives the device sign-in from the request for a code through the polling to its end, against a
 * local server and a virtual clock. Starting the client returns the codes to show the user, while
 * the polling goes on by itself and reports once through afterAuthorizeOrFail on the main thread.
 * Intervals between polls pass on the virtual clock, but network traffic and keychain calls take
 * real time, so tests both advance the clock and wait for conditions. The later tests detach the
 * actor at awkward moments and then sign in with it again.
 */
#include "tavit/addin/oauth2/OAuth2DeviceGrant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SignInFixture.h"
#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2 {
namespace {

using namespace std::chrono_literals;
using testing::JSONValue;
using testing::kTokenAnswer;
using testing::Reply;

constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// An error answer with status 400. Whether polling goes on depends on the error text:
// "authorization_pending" and "slow_down" continue, "expired_token" ends it.
Reply pending(const char* error = "authorization_pending") {
    return Reply::json(std::string(R"({"error":")") + error + R"(","error_description":"wait"})", 400);
}

// Records the outcome of the sign-in and the thread it arrived on. The tests await start for the
// device answer and watch ended_ for the end of the polling, since the two finish separately.
class OAuth2DeviceGrantTest : public testing::SignInTest {
  protected:
    OAuth2DeviceGrantTest() {
        client_->afterAuthorizeOrFail = [this](const OAuth2Result<OAuth2JSON>& outcome) {
            onMainThread_ = std::this_thread::get_id() == mainThread_;
            ended_ = true;
            params_ = testing::parametersOf(outcome);
            error_ = testing::failureOf(outcome);
        };
    }

    // The extra text goes in before the closing brace and must bring its own comma; passing ""
    // leaves the interval out of the answer.
    std::string deviceAnswer(const std::string& extra = R"(,"interval":5)") const {
        return R"({"device_code":"DC-secret","user_code":"WDJB-MJHT","verification_uri":")" +
               server_.url("/device") + R"(","verification_uri_complete":")" +
               server_.url("/device?user_code=WDJB-MJHT") + R"(","expires_in":1800)" + extra + "}";
    }

    std::size_t polls() const { return routes_.tokenRequests(kDeviceGrant).size(); }
    // Waits until the poll sleeps on the virtual clock, and returns the polls sent so far.
    std::size_t sleeping() {
        // One pending timer means that the previous poll has been answered and the next one is
        // scheduled, so the count is stable from here on.
        tavit::testing::waitUntil(loop_, [&] { return loop_.clock().pending() == 1; });
        return polls();
    }
    // Moves the virtual time by `seconds` less a millisecond (no poll may follow), then by the last one.
    void expectSleepOf(std::chrono::milliseconds length) {
        // Waiting for the timer first matters: time advanced before the poll sleeps would not
        // count towards its interval.
        const std::size_t before = sleeping();
        loop_.advance(length - 1ms);
        // Real time, in which a poll sent too early would reach the server and be counted.
        std::this_thread::sleep_for(100ms);
        loop_.run_until_idle();
        EXPECT_EQ(polls(), before) << "polled before " << length.count() << " ms had passed";
        loop_.advance(1ms);
        tavit::testing::waitUntil(loop_, [&] { return polls() == before + 1 || ended_; });
    }

    std::shared_ptr<OAuth2DeviceGrant> client_ =
        makeClient<OAuth2DeviceGrant>({{"scope", JSONValue::string("openid")}});
    std::thread::id mainThread_ = std::this_thread::get_id();
    bool ended_ = false;
    bool onMainThread_ = false;
    std::optional<OAuth2JSON> params_;
    std::optional<OAuth2Error> error_;
};

// The answers lead to waits of 5, 10, 15 and 15 seconds. The device answer names no interval, so
// it starts at 5; each "slow_down" adds 5, and the later "authorization_pending" keeps the raised
// value instead of returning to 5.
TEST_F(OAuth2DeviceGrantTest, PollsOnTheIntervalSlowsDownAndEndsWithTheTokensOnTheMainThread) {
    routes_.queueDeviceCode(Reply::json(deviceAnswer("")));
    for (Reply reply :
         {pending(), pending("slow_down"), pending("slow_down"), pending(), Reply::json(kTokenAnswer)}) {
        routes_.queueToken(kDeviceGrant, reply);
    }

    // With true the verification page is opened for the user, and it is the complete URL with the
    // user code in it, while the returned value holds the plain one. The extra parameter goes into
    // the device request.
    auto started = await(client_->start(true, {{{"tavit_screen_hint", "signup"}}}));
    ASSERT_TRUE(started.value) << thrownDescription(started.error);
    EXPECT_EQ(started.value->userCode, "WDJB-MJHT");
    EXPECT_EQ(started.value->verificationUrl.string(), server_.url("/device"));
    EXPECT_EQ(started.value->expiresIn, 1800);
    EXPECT_EQ(workspace_->opened(), std::vector<std::string>{server_.url("/device?user_code=WDJB-MJHT")});
    const auto deviceRequest = routes_.requests().at(0);
    EXPECT_EQ(deviceRequest.form,
              (standins::service::FormPairs{
                  {"client_id", "cid"}, {"scope", "openid"}, {"tavit_screen_hint", "signup"}}));

    // The first poll goes out without any virtual time passing; the interval applies only between
    // polls.
    tavit::testing::waitUntil(loop_, [&] { return polls() == 1; });
    const auto poll = routes_.tokenRequests(kDeviceGrant).at(0);
    // A poll carries neither the scope nor the extra parameter, both of which belong to the device
    // request alone.
    EXPECT_EQ(poll.form,
              (standins::service::FormPairs{
                  {"client_id", "cid"}, {"device_code", "DC-secret"}, {"grant_type", kDeviceGrant}}));
    expectSleepOf(5s);
    expectSleepOf(10s);
    expectSleepOf(15s);
    expectSleepOf(15s);
    tavit::testing::waitUntil(loop_, [&] { return ended_; });
    EXPECT_TRUE(onMainThread_);
    EXPECT_FALSE(error_);
    EXPECT_EQ(polls(), 5U);
    EXPECT_EQ(client_->clientConfig.accessToken, "AT-new");
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-new");
    // The first "slow_down" raises 5 to 10 and the second raises 10 to 15, so the text with 10.0
    // appears just once.
    EXPECT_EQ(logger_->linesContaining("SlowDown, repeating in 10.0 seconds.").size(), 1U);
    EXPECT_EQ(logger_->linesContaining("AuthorizationPending, repeating in 15.0 seconds.").size(), 1U);
    EXPECT_EQ(logger_->linesContaining("Obtaining access token for device with code").size(), 5U);
}

TEST_F(OAuth2DeviceGrantTest, AnUnauthorizedOrFailedPollEndsTheAttemptAtOnce) {
    struct Row {
        const char* name;
        Reply reply;
        OAuth2Error::Case error;
    };
    // The status counts before the body: a 401 or 500 ends the attempt even though its body holds
    // complete tokens, and those tokens must not be taken.
    const Row rows[] = {
        {"401", Reply::json(kTokenAnswer, 401), OAuth2Error::Case::unauthorizedClient},
        {"expired", pending("expired_token"), OAuth2Error::Case::expiredToken},
        {"500 with tokens", Reply::json(kTokenAnswer, 500), OAuth2Error::Case::generic},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh routes drop the answers and requests of the row before, so polls() counts this row
        // alone.
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        routes_.queueDeviceCode(Reply::json(deviceAnswer()));
        routes_.queueToken(kDeviceGrant, row.reply);
        ended_ = false;
        auto started = await(client_->start(false, std::nullopt));
        ASSERT_TRUE(started.value) << thrownDescription(started.error);
        tavit::testing::waitUntil(loop_, [&] { return ended_; });
        ASSERT_TRUE(error_);
        EXPECT_EQ(error_->kind(), row.error);
        EXPECT_EQ(polls(), 1U);
        // No timer is left, so no further poll is scheduled after the failure.
        EXPECT_EQ(loop_.clock().pending(), 0U);
        EXPECT_FALSE(client_->clientConfig.accessToken) << "tokens of a failed answer were taken";
    }
    EXPECT_TRUE(workspace_->opened().empty());
}

TEST_F(OAuth2DeviceGrantTest, TheDeviceCodeStaysKnownForTheWholePollingWhateverElseIsRemembered) {
    routes_.queueDeviceCode(Reply::json(deviceAnswer()));
    routes_.queueToken(kDeviceGrant, pending());
    // The final answer repeats the device code in its description, which lets the test see whether
    // the code is still known as a secret when the error is built.
    routes_.queueToken(
        kDeviceGrant,
        Reply::json(R"({"error":"expired_token","error_description":"DC-secret expired"})", 400));
    ASSERT_TRUE(await(client_->start(false, std::nullopt)).value);
    EXPECT_EQ(sleeping(), 1U);
    // Between two polls, more values than are remembered: what other clients' traffic brings meanwhile.
    for (std::size_t i = 0; i < OAuth2Secrets::kRememberedValues + 8; ++i) {
        actor_.secrets().remember("Other-value-" + std::to_string(i));
    }
    EXPECT_EQ(actor_.secrets().redact("code DC-secret"), "code <redacted>");
    loop_.advance(5s);
    tavit::testing::waitUntil(loop_, [&] { return ended_; });
    ASSERT_TRUE(error_);
    // The description is taken from the answer, with the device code replaced before it reaches
    // the error.
    EXPECT_EQ(error_->description(), "<redacted> expired");
}

TEST_F(OAuth2DeviceGrantTest, AnIncompleteDeviceAnswerStartsNoPoll) {
    // In turn: no device code, an expires_in given as text instead of a number, a verification
    // address that is no URL, and nothing at all.
    const std::string incomplete[] = {
        R"({"user_code":"U","verification_uri":"https://example.com/d","expires_in":60})",
        R"({"device_code":"DC-secret","user_code":"U","verification_uri":"https://example.com/d","expires_in":"60"})",
        R"({"device_code":"DC-secret","user_code":"U","verification_uri":"not a url","expires_in":60})",
        R"({})",
    };
    for (const std::string& answer : incomplete) {
        SCOPED_TRACE(answer);
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        routes_.queueDeviceCode(Reply::json(answer));
        auto started = await(client_->start(true, std::nullopt));
        // The failure comes out of start itself, and afterAuthorizeOrFail is not called for it, as
        // the check of ended_ at the end shows.
        EXPECT_EQ(thrownDescription(started.error), "The response doesn't contain all required fields.");
    }
    EXPECT_EQ(logger_->linesContaining("Unable to get device code: ").size(), 4U);

    // An empty client id is treated like a missing one and gives noClientId.
    auto emptyId = makeClient<OAuth2DeviceGrant>({{"client_id", JSONValue::string("")}});
    auto refused = await(emptyId->start(true, std::nullopt));
    EXPECT_EQ(thrownCase(refused.error), OAuth2Error::Case::noClientId);
    // Leaves real time for a poll started by mistake to reach the server before the count is read.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(polls(), 0U);
    EXPECT_TRUE(workspace_->opened().empty());
    EXPECT_FALSE(ended_);
}

// A keychain whose writes take their time, as a Secret Service slow to answer.
class SlowKeychain final : public platform::keychain::Keychain {
  public:
    explicit SlowKeychain(std::chrono::milliseconds wait) : wait_(wait) {}

    platform::keychain::OSStatus add(const platform::keychain::KeychainItem& item) override {
        // Set before the sleep, so a test can wait for this flag and act while the call is still
        // under way; left is set once the item is stored.
        entered = true;
        std::this_thread::sleep_for(wait_);
        const platform::keychain::OSStatus status = items_.add(item);
        left = true;
        return status;
    }
    platform::keychain::OSStatus remove(const platform::keychain::KeychainQuery& query) override {
        return items_.remove(query);
    }
    platform::keychain::OSStatus copyMatching(const platform::keychain::KeychainQuery& query,
                                              platform::keychain::KeychainItem& found) override {
        return items_.copyMatching(query, found);
    }
    std::string name() const override { return "slow"; }

    // Atomic because the test reads the flags while add may be running on another thread.
    std::atomic<bool> entered = false;
    std::atomic<bool> left = false;

  private:
    std::chrono::milliseconds wait_;
    platform::keychain::MemoryKeychain items_;
};

// The add-in's connection goes while the actor still polls for it: asleep between polls, waiting for the
// service's (late) answer, or storing the tokens in a slow keychain. Work that can end does so while the
// connection is still there to hear it; once detach has returned nothing of it runs any more, whatever
// arrives later. The next connection signs in again.
TEST_F(OAuth2DeviceGrantTest, DetachingTheActorEndsItsWorkForTheConnectionAndTheNextOneSignsInAgain) {
    enum class Moment { asleep, awaitingTheAnswer, inTheKeychain };
    struct Row {
        const char* name;
        Moment moment;
        Reply token;
        // Real time that detach allows for the work to finish before it reports false.
        std::chrono::milliseconds limit;
        bool inTime;
        // How the connection heard of the attempt before detach returned: not, cancelled, or signed in.
        std::optional<OAuth2Error::Case> heard;
        // Whether the sign-in completed and was reported before detach returned.
        bool signedIn;
    };
    // The keychain call takes 800 ms. A limit of 3000 ms lets it finish, and the connection hears
    // of the sign-in. A limit of 100 ms does not, so detach returns false and the connection hears
    // nothing. The two other moments can be cancelled, so they end with requestCancelled.
    const Row rows[] = {
        {"asleep", Moment::asleep, pending(), 3000ms, true, OAuth2Error::Case::requestCancelled, false},
        {"awaiting the answer", Moment::awaitingTheAnswer, Reply::json(kTokenAnswer).after(1500ms), 3000ms,
         true, OAuth2Error::Case::requestCancelled, false},
        {"in the keychain, waited for", Moment::inTheKeychain, Reply::json(kTokenAnswer), 3000ms, true,
         std::nullopt, true},
        {"in the keychain past the limit", Moment::inTheKeychain, Reply::json(kTokenAnswer), 100ms, false,
         std::nullopt, false},
    };
    OAuth2Actor& actor = actor_;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        routes_.queueDeviceCode(Reply::json(deviceAnswer()));
        routes_.queueToken(kDeviceGrant, row.token);
        auto keychain = std::make_shared<SlowKeychain>(800ms);
        auto client = makeClient<OAuth2DeviceGrant>({}, keychain);
        int endings = 0;
        std::optional<OAuth2Error> error;
        // Counts the calls as well as keeping the error, so that a second report or one after
        // detach is noticed.
        client->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
            ++endings;
            error = testing::failureOf(outcome);
        };

        auto started = await(client->start(false, std::nullopt));
        ASSERT_TRUE(started.value) << thrownDescription(started.error);
        switch (row.moment) {
            case Moment::asleep:
                tavit::testing::waitUntil(loop_, [&] { return loop_.clock().pending() == 1; });
                break;
            case Moment::awaitingTheAnswer:
                tavit::testing::waitUntil(loop_, [&] { return polls() == 1; });
                // The server has seen the poll but holds its answer for 1500 ms, so after this
                // pause the client is waiting for it.
                std::this_thread::sleep_for(100ms);
                break;
            case Moment::inTheKeychain:
                tavit::testing::waitUntil(loop_, [&] { return keychain->entered.load(); });
                break;
        }

        // Detach blocks the main thread, so it is given a function that runs the loop's queued
        // work. Without it, an ending handed to the main thread could not be delivered before
        // detach returns.
        const bool inTime = actor.detach([this] { loop_.run_until_idle(); }, row.limit);
        EXPECT_EQ(inTime, row.inTime);
        EXPECT_EQ(actor.scope().size(), 0U);
        // The condition covers both sides of the "or": one call if the attempt was cancelled or
        // signed in, otherwise none.
        EXPECT_EQ(endings, row.heard || row.signedIn ? 1 : 0);
        if (row.heard) {
            EXPECT_TRUE(error && error->kind() == *row.heard) << (error ? error->description() : "no error");
        }
        if (row.moment == Moment::inTheKeychain) {
            // Holds past the limit too: a keychain call already begun cannot be interrupted, so
            // detach waits for it to return even when it then reports false.
            EXPECT_TRUE(keychain->left) << "detach returned while the keychain call still ran";
        }
        // Taken at once, to be compared after the wait below; nothing may change in between.
        const std::size_t pollsAtDetach = polls();
        const bool tokensAtDetach = client->clientConfig.accessToken.has_value();

        // Later: the late answer, the poll's next time, anything handed to the main thread.
        loop_.advance(60s);
        std::this_thread::sleep_for(2s);
        loop_.run_until_idle();
        EXPECT_EQ(endings, row.heard || row.signedIn ? 1 : 0) << "the gone connection was called back";
        EXPECT_EQ(polls(), pollsAtDetach);
        EXPECT_EQ(loop_.clock().pending(), 0U);
        EXPECT_EQ(client->clientConfig.accessToken.has_value(), tokensAtDetach);
        // The keychain rows are left out because the client may already hold its tokens while they
        // are being stored; for those rows only a change after detach counts as wrong.
        if (row.moment != Moment::inTheKeychain) {
            EXPECT_FALSE(tokensAtDetach);
        }

        // Ties the actor to the loop again, which the next row and the sign-in after the table
        // both need.
        actor.attach(loop_);
    }

    // The next connection.
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueDeviceCode(Reply::json(deviceAnswer()));
    routes_.queueToken(kDeviceGrant, Reply::json(kTokenAnswer));
    // This client was made before the actor was first detached, and it still signs in once the
    // actor is attached again.
    auto started = await(client_->start(false, std::nullopt));
    ASSERT_TRUE(started.value) << thrownDescription(started.error);
    tavit::testing::waitUntil(loop_, [&] { return ended_; });
    EXPECT_TRUE(onMainThread_);
    EXPECT_FALSE(error_);
    EXPECT_EQ(client_->clientConfig.accessToken, "AT-new");
}

// Whole numbers keep one decimal, so 5 reads "5.0" in the log lines about repeating, and 2.5 gets
// no extra zeros.
TEST(OAuth2DeviceGrantIntervalText, IsTheShortestFormWithAFraction) {
    EXPECT_EQ(intervalText(5), "5.0");
    EXPECT_EQ(intervalText(10), "10.0");
    EXPECT_EQ(intervalText(2.5), "2.5");
}

}  // namespace
}  // namespace tavit::addin::oauth2
