// No secret reaches a log line or an error, whatever shape a server (or a proxy in front of it) echoes it
// in: by its value when the client knows it, by its shape when it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "SecretShapes.h"
#include "SignInFixture.h"
#include "tavit/addin/oauth2/OAuth2DeviceGrant.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/testing/Wait.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::oauth2 {
namespace {

using testing::CapturingLogger;
using testing::errorAnswer;
using testing::errorText;
using testing::JSONValue;
using testing::Reply;
using testing::Shape;
using testing::shapesOf;

constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

class OAuth2SecretShapesTest : public testing::SignInTest {
  protected:
    // The lines written while `run` runs, at trace level.
    template <typename Run>
    std::vector<std::string> linesOf(OAuth2Requestable& client, Run run) {
        const auto captured = std::make_shared<CapturingLogger>(OAuth2LogLevel::trace);
        client.setLogger(captured);
        run();
        client.setLogger(logger_);
        return captured->lines();
    }

    static void expectAbsent(const std::vector<std::string>& secrets, const std::vector<std::string>& lines,
                             const std::string& error, const std::string& what) {
        for (const std::string& secret : secrets) {
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find(secret), std::string::npos) << what << ": a log line holds it: " << line;
            }
            EXPECT_EQ(error.find(secret), std::string::npos) << what << ": the error holds it: " << error;
        }
    }
};

TEST_F(OAuth2SecretShapesTest, NoSecretTheClientDoesNotKnowReachesATraceLineOrAnErrorInAnyShape) {
    // Values the client never saw: only their shape gives them away.
    const std::string planted = "Pl4nted-unkn0wn-s3cret";
    const std::string header = "Pl4nted-header-s3cret";
    auto client = makeClient<OAuth2>();
    // Read by the stand-in's thread.
    std::mutex answerMutex;
    Reply answer;
    routes_.answerToken("refresh_token", [&](const standins::service::SignInRequest&) {
        const std::lock_guard lock(answerMutex);
        return answer;
    });
    for (const Shape& shape : shapesOf(planted)) {
        // An error answer whose description quotes it, and an error page that is no JSON at all; both carry
        // a response header named like an authorization header.
        Reply json = Reply::json(errorAnswer("invalid_grant", shape.text), 400);
        Reply page = Reply::withStatus(502, shape.text);
        for (Reply* reply : {&json, &page}) {
            reply->headers.emplace_back("X-Authorization", "Bearer " + header);
        }
        for (const Reply& reply : {json, page}) {
            {
                const std::lock_guard lock(answerMutex);
                answer = reply;
            }
            client->clientConfig.refreshToken = "RT-1";
            std::exception_ptr error;
            const auto lines =
                linesOf(*client, [&] { error = await(client->doRefreshToken(std::nullopt)).error; });
            const std::string carrier = reply.status == 400 ? "a JSON error answer" : "an error page";
            expectAbsent({planted, header}, lines, errorText(error),
                         std::string(shape.name) + " in " + carrier);
            EXPECT_FALSE(lines.empty());
            if (reply.status == 400) {
                // The error keeps the server's text, blanked.
                EXPECT_EQ(asOAuth2Error(error).kind(), OAuth2Error::Case::invalidGrant) << shape.name;
                EXPECT_NE(errorText(error).find(kRedacted), std::string::npos) << shape.name;
            }
        }
    }
}

TEST_F(OAuth2SecretShapesTest, ASignInServerThatEchoesTheSecretsItWasSentInAnyShapeGetsThemBlanked) {
    // The stand-in echoes, in every shape, the refresh token, the device code and the client secret it was
    // sent (the client identifies itself with its secret in a Basic header), in its error answers and
    // error pages.
    const std::string clientSecret = "CS-echoed-secret";
    const std::string deviceCode = "DC-echoed-secret";
    const std::string refreshToken = "RT-echoed-secret";
    auto client = makeClient<OAuth2DeviceGrant>({{"client_secret", JSONValue::string(clientSecret)}});
    std::vector<Shape> echoed = shapesOf("%s");
    echoed.push_back({"plain prose", "the token %s is not valid"});
    std::atomic<std::size_t> row = 0;
    std::atomic<bool> asPage = false;
    const auto echo = [&](const char* error, const std::string& field, const std::string& alsoSent) {
        return [&, error, field, alsoSent](const standins::service::SignInRequest& request) {
            std::string text = echoed[row].text;
            const std::string both = request.field(field) + " and " + alsoSent;
            text.replace(text.find("%s"), 2, both);
            return asPage ? Reply::withStatus(502, text) : Reply::json(errorAnswer(error, text), 400);
        };
    };
    routes_.answerToken("refresh_token", echo("invalid_grant", "refresh_token", clientSecret));
    routes_.answerToken(kDeviceGrant, echo("expired_token", "device_code", clientSecret));
    routes_.queueDeviceCode(Reply::json(R"({"device_code":")" + deviceCode +
                                        R"(","user_code":"WDJB-MJHT","verification_uri":")" +
                                        server_.url("/device") + R"(","expires_in":1800})"));
    std::optional<OAuth2Error> ended;
    client->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
        ended = testing::failureOf(outcome);
    };
    secrets_ = {clientSecret, deviceCode, refreshToken};

    for (row = 0; row < echoed.size(); ++row) {
        for (const bool page : {false, true}) {
            asPage = page;
            const std::string what =
                std::string(echoed[row].name) + (page ? " in an error page" : " in a JSON error answer");
            client->clientConfig.refreshToken = refreshToken;
            std::exception_ptr refreshError;
            auto lines =
                linesOf(*client, [&] { refreshError = await(client->doRefreshToken(std::nullopt)).error; });
            expectAbsent(secrets_, lines, errorText(refreshError), "refresh, " + what);

            ended.reset();
            std::exception_ptr startError;
            lines = linesOf(*client, [&] {
                startError = await(client->start(false, std::nullopt)).error;
                tavit::testing::waitUntil(loop_, [&] { return ended.has_value(); });
            });
            ASSERT_FALSE(startError) << errorText(startError);
            expectAbsent(secrets_, lines, ended->description() + " | " + ended->message().value_or(""),
                         "device poll, " + what);
        }
    }
    EXPECT_EQ(routes_.tokenRequests(kDeviceGrant).at(0).field("device_code"), deviceCode);
    EXPECT_EQ(routes_.tokenRequests("refresh_token").at(0).field("refresh_token"), refreshToken);
    EXPECT_EQ(routes_.tokenRequests("refresh_token").at(0).request.header("Authorization").rfind("Basic ", 0),
              0U);
}

TEST_F(OAuth2SecretShapesTest, ARealProvidersDescriptionReadsWholeOnTheRefreshAndTheDevicePaths) {
    auto refreshing = makeClient<OAuth2>();
    auto device = makeClient<OAuth2DeviceGrant>();
    std::optional<OAuth2Error> ended;
    device->afterAuthorizeOrFail = [&](const OAuth2Result<OAuth2JSON>& outcome) {
        ended = testing::failureOf(outcome);
    };
    const std::string deviceAnswer = R"({"device_code":"DC-polled-code","user_code":"WDJB-MJHT",)"
                                     R"("verification_uri":"https://example.com/device","expires_in":1800})";
    for (const std::string& description : testing::providerDescriptions()) {
        // The line ends with the description as the error quotes it: whole, or its first few hundred bytes.
        const std::string quoted = platform::text::quote(description);
        const auto expectLine = [&](const std::vector<std::string>& lines, const std::string& start) {
            const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(start) != std::string::npos;
            });
            ASSERT_NE(found, lines.end()) << start << " in " << ::testing::PrintToString(lines);
            EXPECT_TRUE(found->ends_with(start + quoted)) << *found;
        };
        // Each queue gives its last reply again once the others are taken: new routes for each description.
        routes_ = standins::service::SignInRoutes();
        routes_.install(server_);
        routes_.queueToken("refresh_token", Reply::json(errorAnswer("invalid_grant", description), 400));
        routes_.queueDeviceCode(Reply::json(errorAnswer("invalid_request", description), 400));
        routes_.queueDeviceCode(Reply::json(deviceAnswer));
        routes_.queueToken(kDeviceGrant, Reply::json(errorAnswer("expired_token", description), 400));
        refreshing->clientConfig.refreshToken = "RT-refreshed-1";
        expectLine(
            linesOf(*refreshing, [&] { await(refreshing->tryToObtainAccessTokenIfNeeded(std::nullopt)); }),
            "Error refreshing token: ");

        expectLine(linesOf(*device, [&] { await(device->start(false, std::nullopt)); }),
                   "Unable to get device code: ");

        ended.reset();
        expectLine(linesOf(*device,
                           [&] {
                               ASSERT_TRUE(await(device->start(false, std::nullopt)).value);
                               tavit::testing::waitUntil(loop_, [&] { return ended.has_value(); });
                           }),
                   "didFail: ");
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->description(), quoted);
    }
}

TEST_F(OAuth2SecretShapesTest, ATokenEndpointsRedirectToAnotherOriginTakesNoSecretThere) {
    standins::service::ServiceStandIn elsewhere{standins::service::ServiceStandIn::Options{&authority_}};
    elsewhere.on("POST", "/oauth2/token", Reply::json(testing::kTokenAnswer));
    auto client = makeClient<OAuth2>({{"client_secret", JSONValue::string("CS-sent-in-the-body")}});
    client->clientConfig.secretInBody = true;
    secrets_ = {"RT-sent-in-the-body", "CS-sent-in-the-body"};
    for (const int status : {307, 308}) {
        routes_.queueToken("refresh_token", Reply::redirect(status, elsewhere.url("/oauth2/token")));
        client->clientConfig.refreshToken = "RT-sent-in-the-body";
        const auto refreshed = await(client->doRefreshToken(std::nullopt));
        ASSERT_TRUE(refreshed.error) << status;
        EXPECT_NE(errorText(refreshed.error).find("a redirect to another origin is not followed"),
                  std::string::npos)
            << status << ": " << errorText(refreshed.error);
        EXPECT_EQ(client->clientConfig.refreshToken, "RT-sent-in-the-body") << status;
    }
    EXPECT_EQ(elsewhere.requestCount(), 0U);
    EXPECT_EQ(routes_.tokenRequests("refresh_token").back().field("client_secret"), "CS-sent-in-the-body");
}

TEST(OAuth2SecretsTest, KnowsWhatARequestSendsAndAnAnswerIssuesAndKeepsTheValuesUsedLast) {
    OAuth2Secrets secrets;
    platform::http::Request request =
        platform::http::Request::post("https://auth.example.com/token?code=Query-code-1",
                                      "grant_type=refresh_token&refresh_token=RT%2Fform%2B1&client_id=cid");
    // "cid:CS%2Fsecret": the client secret "CS/secret", form-encoded.
    request.headers.set("Authorization", "Basic Y2lkOkNTJTJGc2VjcmV0");
    secrets.rememberSentIn(request);
    secrets.rememberReceivedIn(R"({"access_token":"AT-issued-1","user":{"id_token":"IT-issued-1"},"a":"b"})");
    EXPECT_EQ(secrets.redact("Query-code-1 RT/form+1 CS/secret AT-issued-1 IT-issued-1 cid b"),
              "<redacted> <redacted> <redacted> <redacted> <redacted> cid b");

    // A value used again outlives those remembered after it; the one least recently used goes first.
    OAuth2Secrets recent;
    recent.remember("first-value");
    recent.remember("kept-value");
    for (std::size_t i = 2; i < OAuth2Secrets::kRememberedValues; ++i) {
        recent.remember("value-" + std::to_string(100 + i));
    }
    recent.remember("kept-value");
    recent.remember("one-too-many");
    recent.remember("two-too-many");
    EXPECT_EQ(recent.redact("first-value kept-value value-102 value-103 two-too-many"),
              "first-value <redacted> value-102 <redacted> <redacted>");
}

TEST(OAuth2RedactionTest, BlanksAKnownValueWhereverItStandsAndStaysLinearOnLargeTexts) {
    const OAuth2SecretMatcher known({"tok/en+1=", "abcdef", "abcdefgh"});
    // The value itself, percent-encoded and JSON-escaped; the longest of overlapping values.
    EXPECT_EQ(redactedText("a tok/en+1= b tok%2Fen%2B1%3D c tok\\/en+1= d", &known),
              "a <redacted> b <redacted> c <redacted> d");
    EXPECT_EQ(redactedText("xabcdefghx abcdefg", &known), "x<redacted>x <redacted>g");

    // A body of tens of KiB that keeps the scanner looking (quotes, names, escapes, half values):
    // linear time keeps this to milliseconds, where a scan that looks back or ahead unbounded would take
    // minutes.
    std::string large;
    while (large.size() < 256 * 1024) {
        large += R"("refresh_tok \"' <code %2 abcdefgh\u00 refresh_token)";
    }
    const std::string blanked = redactedText(large, &known);
    EXPECT_EQ(blanked.find("abcdefgh"), std::string::npos);
    EXPECT_FALSE(blanked.empty());
}

// A value after a secret's name that labels it, or after a scheme, is blanked though the client never held
// it, whatever its shape and with a colon after it too. After the name as a noun of the library's own
// sentences ("Error refreshing token: ..."), only a value shaped as an issuer makes one is: there stands an
// error's code or a provider's text (OAuth2RedactionScopeTest).
TEST(OAuth2RedactionTest, BlanksAnUnheldValueAfterASecretsNameOrAScheme) {
    struct Token {
        const char* name;
        std::string value;
        bool issuedShape;
    };
    const Token tokens[] = {
        {"a JWT", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJtYXJ0aW4ifQ.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg", true},
        {"an opaque token", "2YotnFZFEjr1zCsicMWpAA", true},
        {"an opaque token with punctuation", "mF_9.B5f-4.1JqM", true},
        {"base64", "Zm9vYmFyYmF6cXV4", true},
        {"hexadecimal", "9f86d081884c7d659a2feaa0c55ad015", true},
        {"a UUID", "6f0c2bd4-93a2-4bb7-8c47-1a07a4d25e00", true},
        {"capitals joined by underscores", "QWHZ_KRTB_NMVC_XPLA", false},
        {"capitals and digits", "ABCDEF123456", false},
        {"capitals", "QWERTYUIOPASDFGH", false},
    };
    const char* labels[] = {
        "access_token: %s",
        "access_token: %s: expired",
        "token: %s",
        "token: %s: expired",
        "token: Bearer %s",
        "token: Bearer %s: expired",
        "Bearer %s",
        "echo: Authorization: Bearer %s: rejected",
        "refresh_token=%s",
        "Error: refresh_token: %s",
        "(password: %s)",
        "REFRESH_TOKEN: %s",
        "Error refreshing token: Bearer %s",
    };
    const char* nouns[] = {
        "Error refreshing token: %s: The token is expired",
        "Unable to get device code: %s: x",
        "Error exchanging refresh in [trace=t-1] token: %s",
    };
    const auto filled = [](const char* form, const std::string& value) {
        std::string text = form;
        text.replace(text.find("%s"), 2, value);
        return text;
    };
    for (const Token& token : tokens) {
        for (const char* label : labels) {
            const std::string text = filled(label, token.value);
            const std::string redacted = redactedText(text);
            SCOPED_TRACE(std::string(token.name) + ": " + text + " -> " + redacted);
            // No piece of it either: every 6 bytes of the token are gone.
            for (std::size_t at = 0; at + 6 <= token.value.size(); ++at) {
                EXPECT_EQ(redacted.find(token.value.substr(at, 6)), std::string::npos)
                    << token.value.substr(at, 6);
            }
            EXPECT_NE(redacted.find(kRedacted), std::string::npos);
        }
        for (const char* noun : nouns) {
            const std::string text = filled(noun, token.value);
            EXPECT_EQ(redactedText(text), token.issuedShape ? filled(noun, std::string(kRedacted)) : text)
                << token.name;
        }
    }
    // A scheme's name as a word of a sentence, and authentication parameters after a scheme, stay.
    for (const char* text :
         {"token: Token is not active", "Error refreshing token: Basic authentication failed",
          R"(WWW-Authenticate: Bearer realm="example", error="invalid_token")", "Bearer error=invalid_token",
          R"(www-authenticate: Bearer error_description=\"The access token expired\")",
          "the Bearer scheme is required"}) {
        EXPECT_EQ(redactedText(text), text);
    }
}

}  // namespace
}  // namespace tavit::addin::oauth2
