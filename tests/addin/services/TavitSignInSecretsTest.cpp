// The presenter's sign-in writes no secret a server echoes back: not in its warnings (on by default), not
// in the library's trace lines, not in the error the host API hands to a web app.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "../oauth2/EchoForms.h"
#include "../oauth2/OAuth2TestSupport.h"
#include "../oauth2/SecretShapes.h"
#include "RecordedLog.h"
#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/addin/services/OAuth2LogRelay.h"
#include "tavit/addin/services/OAuth2RetryHandler.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/http/IoThread.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::services {
namespace {

using oauth2::asOAuth2Error;
using oauth2::OAuth2Error;
using standins::service::Reply;

constexpr const char* kExchangeGrant = "urn:ietf:params:oauth:grant-type:token-exchange";

class TavitSignInSecretsTest : public oauth2::testing::OAuth2Test {
  protected:
    // Routes go onto the server before a test can build a client, and the actor gets the test's
    // loop as its main executor, so both are ready for the first call.
    TavitSignInSecretsTest() {
        routes_.install(server_);
        actor_.setMainExecutor(&loop_);
    }
    // The actor comes from the base class and lives on after this body, so it lets go of its
    // pointer to the loop while both still exist.
    ~TavitSignInSecretsTest() override { actor_.setMainExecutor(nullptr); }

    // Each call makes a new keychain and a new workspace but refers to the same loop, notification
    // centre, network thread and server. Two clients built from two calls therefore share no
    // stored token.
    TavitOAuth2Context context() {
        TavitOAuth2Context context{
            .main = loop_, .notifications = notifications_, .clocks = {systemClocks_, loop_.clock()}};
        context.environment = common::environment::Environment::stage;
        context.signIn = {"https://auth.invalid/", server_.baseUrl() + "/", "https://auth2.invalid/",
                          "https://auth3.invalid/"};
        context.keychain = std::make_shared<platform::keychain::MemoryKeychain>();
        context.workspace = std::make_shared<platform::workspace::RecordingWorkspace>();
        // The session keeps the address of the fixture's network thread. Clients are locals of a
        // test body and so are gone before that thread is destroyed.
        oauth2::OAuth2SessionConfiguration session{&io_, {}};
        session.configuration.trust = platform::http::TlsTrust::only(server_.authority().certificatePem());
        context.session = session;
        return context;
    }

    // Declared ahead of the server and the network thread, so it is built before them and
    // destroyed after them, and covers whatever they log as they start and stop.
    testing::RecordedLog log_;
    standins::service::ServiceStandIn server_;
    standins::service::SignInRoutes routes_;
    platform::http::IoThread io_;
    platform::notifications::NotificationCenter notifications_;
};

// Every shape is tried with two refusals, because the description leaves the client by two routes:
// as a warning when the call ends without a token, and as an error thrown to the caller.
TEST_F(TavitSignInSecretsTest, AnExchangeRefusedWithTheRefreshTokenEchoedInAnyShapeWarnsWithoutIt) {
    auto client = TavitForMacOAuth2Client::make(actor_, {}, context());
    const auto relay = std::dynamic_pointer_cast<OAuth2LogRelay>(client->logger());
    ASSERT_TRUE(relay);
    // At trace level the relay also passes on the library's most detailed lines. At a higher level
    // those would never be built, and the search for the token would say nothing about them.
    relay->setLevel(oauth2::OAuth2LogLevel::trace);
    const std::string refreshToken = "RT-echoed-by-the-server";
    // The server quotes the subject token it was sent: invalid_grant signs the user out with a warning,
    // any other refusal goes back to the web app as the host API's error.
    std::vector<oauth2::testing::Shape> shapes = oauth2::testing::shapesOf("%s");
    // Adds a description with no syntax around the token, so nothing but the value itself marks it
    // as a secret.
    shapes.push_back({"plain prose", "reused: %s"});
    // Read by the stand-in's thread.
    std::atomic<std::size_t> row = 0;
    std::atomic<const char*> error = "invalid_grant";
    // Captures the test's locals by reference and runs on the server's thread. That works because
    // shapes no longer changes from here on, and row and error are atomics that are set only
    // between awaited calls.
    routes_.answerToken(kExchangeGrant, [&](const standins::service::SignInRequest& request) {
        std::string text = shapes[row].text;
        // Echoes the token as it arrived, not the constant above, so the answer holds what the
        // client really sent. Each shape must contain %s, since replace throws when find comes
        // back with npos.
        text.replace(text.find("%s"), 2, request.field("subject_token"));
        return Reply::json(oauth2::testing::errorAnswer(error, text), 400);
    });

    for (row = 0; row < shapes.size(); ++row) {
        SCOPED_TRACE(shapes[row].name);
        error = "invalid_grant";
        // Given anew before each call, because an invalid_grant answer in the same or an earlier
        // round signs the user out.
        client->clientConfig.refreshToken = refreshToken;
        auto forgotten = await(client->getRefreshToken(std::string("web-app"), "T1"));
        // Two layers are checked: the call completed without an error, and the value it completed
        // with is empty.
        ASSERT_TRUE(forgotten.value) << oauth2::testing::errorText(forgotten.error);
        EXPECT_FALSE(*forgotten.value);
        const auto warnings =
            log_.messagesAtLeast(platform::log::Level::warning, "The refresh token is no longer valid");
        // The log is not cleared between rounds, so the count grows by one per shape: at row 2
        // three warnings are expected, and the last is this round's. It also shows that
        // invalid_target adds no such warning.
        ASSERT_EQ(warnings.size(), row + 1);
        EXPECT_NE(warnings.back().find("Error: "), std::string::npos);
        // The marker proves that the description reached the warning and was redacted there. A
        // warning that left the description out would also lack the token, but would not show
        // redaction at work.
        EXPECT_NE(warnings.back().find(std::string(oauth2::kRedacted)), std::string::npos) << warnings.back();

        error = "invalid_target";
        client->clientConfig.refreshToken = refreshToken;
        auto refused = await(client->getRefreshToken(std::string("web-app"), "T2"));
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(asOAuth2Error(refused.error).kind(), OAuth2Error::Case::invalidTarget);
        const std::string thrown = oauth2::testing::errorText(refused.error);
        EXPECT_EQ(thrown.find(refreshToken), std::string::npos) << thrown;

        // Searches all records since the test began, at every level, so a leak from either call is
        // caught, and lists each offending line instead of stopping at the first.
        for (const std::string& line : log_.linesHolding({refreshToken})) {
            ADD_FAILURE() << "a log record holds the refresh token: " << line;
        }
    }
    // Two exchanges per shape means that no refusal was retried and no call ended before reaching
    // the server.
    EXPECT_EQ(routes_.tokenRequests(kExchangeGrant).size(), 2 * shapes.size());
    // Had another value been sent, the server would have echoed that one, and the searches for
    // refreshToken would have passed without testing anything.
    EXPECT_EQ(routes_.tokenRequests(kExchangeGrant).at(0).field("subject_token"), refreshToken);
}

// Puts many newer tokens between the sign-in's secrets and their echo: sixteen refreshes bring 32
// tokens and the refusing answer carries forty more. Redaction that remembered only the latest
// values would by then have lost the three that matter.
TEST_F(TavitSignInSecretsTest, ItsHeldSecretsStayKnownAfterAnotherClientsRefreshesAndAnAnswerOfFortyTokens) {
    auto client = TavitForMacOAuth2Client::make(actor_, {}, context());
    const auto relay = std::dynamic_pointer_cast<OAuth2LogRelay>(client->logger());
    ASSERT_TRUE(relay);
    relay->setLevel(oauth2::OAuth2LogLevel::trace);
    const std::string accessToken = "AT-h3ld-by-the-Signed-in-user";
    const std::string refreshToken = "RT-h3ld-and-Sent-for-the-web-app";
    const std::string clientSecret = "CS-h3ld-by-the-Sign-in.client";

    // Another client on the same actor, as a presentation's client is, refreshes with rotation first:
    // each refresh sends one token and brings two new ones.
    const TavitOAuth2Context shared = context();
    // Runs on the sign-in's actor and talks to the same server, but takes its keychain and
    // workspace from a second context, so its rotations cannot overwrite what the sign-in stores.
    auto other = std::make_shared<oauth2::OAuth2>(
        actor_,
        oauth2::OAuth2JSON{
            {"client_id", common::JSONValue::string("presentation-client")},
            {"authorize_uri", common::JSONValue::string(server_.baseUrl() + "/oauth2/authorize")},
            {"token_uri", common::JSONValue::string(server_.baseUrl() + "/oauth2/token")}},
        shared.keychain, shared.workspace, oauth2::OAuth2Clocks{systemClocks_, loop_.clock()});
    other->setSessionConfiguration(*shared.session);
    std::atomic<int> rotations = 0;
    // The counter numbers the pairs: the first refresh sends the token ending in 0 and receives
    // the pair ending in 1, the sixteenth receives the pair ending in 16.
    routes_.answerToken("refresh_token", [&](const standins::service::SignInRequest&) {
        const std::string n = std::to_string(++rotations);
        return Reply::json(nlohmann::json{
            {"access_token", "AT-of-the-Other-client-" + n},
            {"refresh_token", "RT-of-the-Other-client-" + n},
            {"token_type", "Bearer"},
            {"expires_in",
             3600}}.dump());
    });
    other->clientConfig.refreshToken = "RT-of-the-Other-client-0";
    for (int i = 0; i < 16; ++i) {
        const auto refreshed = await(other->doRefreshToken(std::nullopt));
        ASSERT_TRUE(refreshed.value) << oauth2::testing::errorText(refreshed.error);
    }
    // Holding number 16 shows that the client took over the new refresh token from each answer, so
    // the rotations really happened.
    EXPECT_EQ(other->clientConfig.refreshToken, "RT-of-the-Other-client-16");

    // Then the exchange is refused with an answer of forty token members, whose description echoes a
    // secret the sign-in holds.
    std::mutex echoMutex;
    // Both strings are written by the test and read on the server's thread. A std::string cannot
    // be a std::atomic, so a mutex guards them here.
    std::string echoed;
    std::string error;
    routes_.answerToken(kExchangeGrant, [&](const standins::service::SignInRequest&) {
        const std::lock_guard lock(echoMutex);
        nlohmann::json answer{{"error", error}, {"error_description", "reused: " + echoed}};
        // Adds x1_token to x40_token, each with its own value, to the very answer whose
        // description echoes the held secret.
        for (int i = 1; i <= 40; ++i) {
            answer["x" + std::to_string(i) + "_token"] = "X" + std::to_string(i) + "-answer-T0ken-value";
        }
        return Reply::json(answer.dump(), 400);
    });
    const std::vector<oauth2::testing::EchoForm> forms = oauth2::testing::echoForms();
    for (const std::string* secret : {&accessToken, &refreshToken, &clientSecret}) {
        // The forms are picked by position, so echoForms needs at least 14 entries, and reordering
        // it changes what is tested here.
        for (const std::size_t row : {std::size_t{0}, std::size_t{2}, std::size_t{13}}) {
            const std::string what = *secret + ", " + forms[row].name;
            for (const char* refusal : {"invalid_grant", "invalid_target"}) {
                {
                    // The lock ends with this block, before the await. Kept any longer, it would
                    // block the handler, which needs the same mutex to answer, and the call would
                    // never finish.
                    const std::lock_guard lock(echoMutex);
                    echoed = forms[row].echo(*secret);
                    error = refusal;
                }
                // All three are set again each time, as the previous invalid_grant round signed
                // the user out.
                client->clientConfig.accessToken = accessToken;
                client->clientConfig.refreshToken = refreshToken;
                client->clientConfig.clientSecret = clientSecret;
                // Marks the end of the log before the call, so that only records written during
                // this round are searched.
                const std::size_t recorded = log_.records().size();
                auto answered = await(client->getRefreshToken(std::string("web-app"), "T3"));
                // invalid_grant signs out with a warning; the other refusal reaches the web app as the error.
                std::string seen = oauth2::testing::errorText(answered.error);
                const auto records = log_.records();
                ASSERT_GT(records.size(), recorded) << what;
                for (std::size_t i = recorded; i < records.size(); ++i) {
                    seen += "\n" + records[i].message;
                }
                // The harmless start of the description has to come through. This rules out
                // passing merely because the whole description was dropped.
                EXPECT_NE(seen.find("reused: "), std::string::npos)
                    << what << ", " << refusal << ": " << seen;
                // Looks for pieces of the echo in the form the server sent it, so a partly
                // redacted or encoded secret counts as a leak too. Reading without the lock is
                // fine because only this thread writes the string.
                EXPECT_FALSE(oauth2::testing::holdsPieceOf(seen, echoed))
                    << what << ", " << refusal << ": " << seen;
            }
        }
    }
    // Three secrets in three forms give nine invalid_grant rounds with one warning each. The nine
    // invalid_target rounds add none.
    EXPECT_EQ(
        log_.messagesAtLeast(platform::log::Level::warning, "The refresh token is no longer valid").size(),
        9U);
    EXPECT_EQ(routes_.tokenRequests(kExchangeGrant).back().field("subject_token"), refreshToken);
    // Still sixteen, so the exchanges set off no ordinary refresh on either client.
    EXPECT_EQ(rotations, 16);
}

// Here the leak would come from the API client's own warnings, which quote parse errors, status
// answers and coding paths. The tokens belong to the sign-in, so its knowledge of them has to
// reach those warnings.
TEST_F(TavitSignInSecretsTest, AServiceAnswerThatQuotesTheSignInsTokensWarnsWithoutAPieceOfThem) {
    auto signIn = TavitForMacOAuth2Client::make(actor_, {}, context());
    // 33 bytes: the reader's reason quotes 29 bytes from where the fault lies, a piece of it.
    const std::string accessToken = "AT-s1gned-into-Every-service-call";
    // Longer than a warning quotes of a decoding error's coding path; it begins with a number, so that the
    // reader's fault lies inside it.
    std::string refreshToken = "0RT-h3ld-by-the-Signed-in-client";
    // Multiplying and taking the remainder gives each part a different number (i = 1 gives 7919, i
    // = 13 gives 2944), so the token does not repeat itself and is the same on each run.
    for (int i = 0; refreshToken.size() < 600; ++i) {
        refreshToken += "-p" + std::to_string(i * 7919 % 100003) + "Q";
    }
    signIn->clientConfig.accessToken = accessToken;
    signIn->clientConfig.refreshToken = refreshToken;
    standins::service::ServiceApiRoutes api(server_, "/eu1/api/development/");
    api.acceptTokens({accessToken});
    TavitApiClient client({common::environment::Environment::stage,
                           {server_.baseUrl(), server_.baseUrl(), server_.baseUrl()},
                           platform::http::TlsTrust::only(server_.authority().certificatePem())},
                          io_, {});
    // Links the API client to the sign-in, whose access token then goes out as the bearer token;
    // the last check of this test confirms it.
    client.authInterceptor = std::make_shared<OAuth2RetryHandler>(signIn);
    // Whether the call had a result (or did not end).
    const auto fetchEvent = [&] {
        const auto event = await(client.fetchEvent("e1"));
        // False is the one good outcome: the call ended, and ended empty. A call that never
        // finished gives true, so it fails the expectation below.
        return !event.value || event.value->has_value();
    };
    std::string deep = "[";
    // Grows from 1 byte by 2 until it reaches a MiB, ending at 1048577 bytes with a comma. The
    // refresh token appended to it is thus the next array element, and the fault lies far into the
    // text.
    while (deep.size() < 1024 * 1024) {
        deep += "1,";
    }
    // Each row installs an answer, makes the call that reads it, and names the start of the
    // expected warning and a phrase of its reason. The phrase shows that the call failed for the
    // intended cause and not, say, for a lost connection.
    const struct {
        const char* name;
        std::function<void()> serve;
        std::function<bool()> fetch;
        const char* warning;
        const char* says;
    } answers[] = {
        {"no JSON, the bearer token first",
         [&] { api.serveEvent("e1", Reply::json(accessToken + " is not allowed here")); }, fetchEvent,
         "Unable to fetch event 'e1'", "not valid JSON"},
        {"JSON whose fault lies at the refresh token",
         [&] { api.serveEvent("e1", Reply::json(R"({"uuid":"e1","name":)" + refreshToken + "}")); },
         fetchEvent, "Unable to fetch event 'e1'", "not valid JSON"},
        {"no JSON, the refresh token inside",
         [&] { api.serveEvent("e1", Reply::json("upstream refused " + refreshToken)); }, fetchEvent,
         "Unable to fetch event 'e1'", "not valid JSON"},
        {"JSON whose fault lies inside the refresh token",
         [&] { api.serveEvent("e1", Reply::json("[" + refreshToken + "]")); }, fetchEvent,
         "Unable to fetch event 'e1'", "not valid JSON"},
        {"a MiB of JSON, then the refresh token",
         [&] { api.serveEvent("e1", Reply::json(deep + refreshToken + "]")); }, fetchEvent,
         "Unable to fetch event 'e1'", "not valid JSON"},
        {"no JSON, ending 20 bytes into the bearer token",
         [&] { api.serveEvent("e1", Reply::json("refused " + accessToken.substr(0, 20))); }, fetchEvent,
         "Unable to fetch event 'e1'", "not valid JSON"},
        {"JSON ending inside the refresh token",
         [&] { api.serveEvent("e1", Reply::json(R"({"uuid":"e1","name":")" + refreshToken.substr(0, 300))); },
         fetchEvent, "Unable to fetch event 'e1'", "not valid JSON"},
        {"a 401 quoting both tokens",
         [&] { api.serveEvent("e1", Reply::withStatus(401, accessToken + " expired; use " + refreshToken)); },
         fetchEvent, "Unable to fetch event 'e1'", "401"},
        {"JSON of the wrong shape, a flag named by the refresh token",
         [&] {
             // This answer is valid JSON. The fault is the array given as the flag's value, so the
             // decoding error's path contains the flag's name, which is the refresh token.
             api.serveFeatureFlags("u1", Reply::json(R"({"experienceId":"x","flags":{")" + refreshToken +
                                                     R"(":{"value":[1]}}})"));
         },
         [&] {
             const auto flags = await(client.getUserFeatureFlags("u1", std::nullopt));
             return !flags.value || flags.value->has_value();
         },
         "Unable to fetch the feature flags", "Unsupported feature flag value type"},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        answer.serve();
        // Most rows share one warning text and the log is never cleared, so the new warning is
        // found by comparing counts.
        const std::size_t before = log_.messagesAtLeast(platform::log::Level::warning, answer.warning).size();
        EXPECT_FALSE(answer.fetch());
        const auto warnings = log_.messagesAtLeast(platform::log::Level::warning, answer.warning);
        ASSERT_EQ(warnings.size(), before + 1);
        EXPECT_NE(warnings.back().find(answer.says), std::string::npos) << warnings.back();
        for (const std::string& token : {accessToken, refreshToken}) {
            // Checks for pieces, not only whole tokens, since a warning that cuts its quotation
            // short could still show part of one.
            EXPECT_FALSE(oauth2::testing::holdsPieceOf(warnings.back(), token)) << warnings.back();
        }
    }
    EXPECT_EQ(api.requests().back().header("Authorization"), "Bearer " + accessToken);
}

}  // namespace
}  // namespace tavit::addin::services
