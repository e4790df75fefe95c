// A secret the sign-in holds reaches no log line and no error, whatever form a server echoes it in: for
// each kind the sign-in holds (its tokens, its client secret, the device code it polls with, the password
// it signs in with), in every form of EchoForms.h.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "EchoForms.h"
#include "SecretShapes.h"
#include "SignInFixture.h"
#include "tavit/addin/oauth2/OAuth2DeviceGrant.h"
#include "tavit/addin/oauth2/OAuth2PasswordGrant.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2 {
namespace {

using testing::CapturingLogger;
using testing::EchoForm;
using testing::errorAnswer;
using testing::JSONValue;
using testing::Reply;

// The refusing route, and the recorded requests read back at the end, are both looked up by this
// grant type.
constexpr const char* kEchoedDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

// Mixed case, digits and the characters HTML names, of lengths that put the end of each at another place of
// a base64 group; no piece of one is a word a line holds anyway ("refresh_", "device_c").
const std::string kEchoedAccessToken = "AccEss.T0ken/held_by+Config=";
// No secret here shares its text with another, so a piece found in a line can be traced to the one
// kind being run.
const std::string kEchoedRefreshToken = "R3frEsh_T0ken.sent/Now";
const std::string kEchoedClientSecret = "CliEnt+S3cret/of.the_App";
const std::string kEchoedDeviceCode = "D3vIce_C0de/polled.With";
const std::string kEchoedPassword = "PassW0rd_typed+by.User!";

class OAuth2HeldSecretEchoTest : public testing::SignInTest {
  protected:
    // Each grant's token route refuses with a description built around echo_. The routes are set
    // once, and the text is read when a request arrives, so a call to echo() changes what the next
    // refusal says without setting the routes again.
    OAuth2HeldSecretEchoTest() {
        const auto echoing = [this](const char* error) {
            return [this, error](const standins::service::SignInRequest&) {
                const std::lock_guard lock(mutex_);
                return Reply::json(errorAnswer(error, "the server saw " + echo_ + " and refused it"), 400);
            };
        };
        routes_.answerToken("refresh_token", echoing("invalid_grant"));
        routes_.answerToken("password", echoing("invalid_grant"));
        // This code ends the polling. A pending answer would keep the device client asking, and
        // the test would wait without an outcome.
        routes_.answerToken(kEchoedDeviceGrant, echoing("expired_token"));
        routes_.queueDeviceCode(Reply::json(R"({"device_code":")" + kEchoedDeviceCode +
                                            R"(","user_code":"WDJB-MJHT","verification_uri":")" +
                                            server_.url("/device") + R"(","expires_in":1800})"));
        secrets_ = {kEchoedAccessToken, kEchoedRefreshToken, kEchoedClientSecret, kEchoedDeviceCode,
                    kEchoedPassword};
    }

    // Sets what the next refusals echo. It must be called before the flow starts, and it takes the
    // lock the answering routes read under.
    void echo(std::string text) {
        const std::lock_guard lock(mutex_);
        echo_ = std::move(text);
    }

    // The trace lines written while `run` runs and the text of the error it ended with.
    std::pair<std::vector<std::string>, std::string> run(OAuth2Requestable& client,
                                                         const std::function<std::string()>& run) {
        // A fresh logger for each run keeps the lines of one form apart from those of the form
        // before, and the trace level lets the request and answer lines through as well.
        const auto captured = std::make_shared<CapturingLogger>(OAuth2LogLevel::trace);
        client.setLogger(captured);
        std::string error = run();
        client.setLogger(logger_);
        return {captured->lines(), std::move(error)};
    }

    std::mutex mutex_;
    // Guarded by mutex_, since the routes read it while answering.
    std::string echo_;
};

// Runs every kind of secret through every echo form: set the echo, run the flow that holds the
// secret, then search its error and its log lines. The clients are made once and serve all forms,
// so whatever one run changes must be set again before the next.
TEST_F(OAuth2HeldSecretEchoTest, NoHeldSecretReachesALineOrAnErrorInAnyFormAServerEchoesItIn) {
    auto refreshing = makeClient<OAuth2>({{"client_secret", JSONValue::string(kEchoedClientSecret)}});
    auto device = makeClient<OAuth2DeviceGrant>();
    auto signingIn = makeClient<OAuth2PasswordGrant>(
        {{"username", JSONValue::string("ana")}, {"password", JSONValue::string(kEchoedPassword)}});
    std::optional<OAuth2Error> ended;
    // The polling outcome arrives through this callback and not from start(), so it is kept in a
    // variable that outlives each run.
    device->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
        ended = testing::failureOf(outcome);
    };
    const auto refresh = [&] {
        // Set before each run, so that both tokens are held whatever the previous refusal did to
        // them.
        refreshing->clientConfig.accessToken = kEchoedAccessToken;
        refreshing->clientConfig.refreshToken = kEchoedRefreshToken;
        return run(*refreshing,
                   [&] { return testing::errorText(await(refreshing->doRefreshToken(std::nullopt)).error); });
    };
    struct Kind {
        const char* name;
        // A reference is enough, as the secrets are constants that outlive the table.
        const std::string& secret;
        std::function<std::pair<std::vector<std::string>, std::string>()> echoedBack;
    };
    const std::vector<Kind> kinds = {
        {"the access token held", kEchoedAccessToken, refresh},
        {"the refresh token sent", kEchoedRefreshToken, refresh},
        {"the client secret", kEchoedClientSecret, refresh},
        {"the device code polled with", kEchoedDeviceCode,
         [&] {
             return run(*device, [&] {
                 // Cleared first, or the wait below would end at once on the outcome of the
                 // previous form.
                 ended.reset();
                 const auto started = await(device->start(false, std::nullopt));
                 // A failed start skips the wait. Its text lacks the server's words, so the check
                 // for them in the loop reports it.
                 if (started.error) {
                     return testing::errorText(started.error);
                 }
                 tavit::testing::waitUntil(loop_, [&] { return ended.has_value(); });
                 // Description and message are joined, so that a secret in either one is found.
                 return ended->description() + " | " + ended->message().value_or("");
             });
         }},
        {"the password", kEchoedPassword,
         [&] {
             return run(*signingIn, [&] {
                 return testing::errorText(await(signingIn->obtainAccessToken(std::nullopt)).error);
             });
         }},
    };
    for (const Kind& kind : kinds) {
        for (const EchoForm& form : testing::echoForms()) {
            const std::string echoed = form.echo(kind.secret);
            echo(echoed);
            const auto [lines, error] = kind.echoedBack();
            const std::string what = std::string(kind.name) + ", " + form.name + " (" + echoed + ")";
            // Proves that the echoing answer was reached. A flow that failed earlier would hold no
            // secret either and pass the checks below for the wrong reason.
            EXPECT_NE(error.find("the server saw"), std::string::npos) << what << ": " << error;
            // The search is for the echoed form, since an encoded secret would not match its plain
            // spelling.
            EXPECT_FALSE(testing::holdsPieceOf(error, echoed)) << what << ": the error holds it: " << error;
            // Without any line the loop below would check nothing and still pass.
            ASSERT_FALSE(lines.empty()) << what;
            for (const std::string& line : lines) {
                EXPECT_FALSE(testing::holdsPieceOf(line, echoed)) << what << ": a line holds it: " << line;
            }
        }
    }
    // The flows did send what was echoed.
    EXPECT_EQ(routes_.tokenRequests("refresh_token").at(0).field("refresh_token"), kEchoedRefreshToken);
    EXPECT_EQ(routes_.tokenRequests("password").at(0).field("password"), kEchoedPassword);
    EXPECT_EQ(routes_.tokenRequests(kEchoedDeviceGrant).at(0).field("device_code"), kEchoedDeviceCode);
}

}  // namespace
}  // namespace tavit::addin::oauth2
