// The secrets the sign-in holds are known by their holder for as long as it holds them, whatever else is
// sent or received; what is known is blanked before a text is cut, and values that overlap are each found.
#include <gtest/gtest.h>

#include "EchoForms.h"
#include "OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2ClientConfig.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/addin/oauth2/OAuth2Requestable.h"
#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/http/Request.h"
#include "tavit/http/Response.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::oauth2 {
namespace {

// `count` values the size of tokens, as much traffic as that many answers bring.
void rememberTraffic(OAuth2Secrets& secrets, int count) {
    for (int i = 0; i < count; ++i) {
        secrets.remember("Traffic-t0ken-" + std::to_string(i));
    }
}

TEST(OAuth2HeldSecretsTest, AHeldValueIsKnownUntilItsHolderLetsGoAndNoTrafficPushesItOut) {
    OAuth2Secrets secrets;
    std::optional<OAuth2Secrets::Held> held(secrets.hold("Held-acc3ss-token"));
    rememberTraffic(secrets, 10 * static_cast<int>(OAuth2Secrets::kRememberedValues));
    secrets.rememberReceivedIn(R"({"x1_token":"Answer-x1-value","x2_token":"Answer-x2-value"})");
    EXPECT_EQ(secrets.redact("token Held-acc3ss-token"), "token <redacted>");
    // The oldest traffic has given way, the newest is known.
    EXPECT_EQ(secrets.redact("Traffic-t0ken-0"), "Traffic-t0ken-0");
    EXPECT_EQ(secrets.redact("Answer-x2-value"), "<redacted>");
    held.reset();
    EXPECT_EQ(secrets.redact("token Held-acc3ss-token"), "token Held-acc3ss-token");

    // A handle may outlive the secrets it came from.
    auto shortLived = std::make_unique<OAuth2Secrets>();
    OAuth2Secrets::Held orphan = shortLived->hold("Orphaned-value-1");
    shortLived.reset();
}

TEST(OAuth2HeldSecretsTest, AClientsConfigurationHoldsItsTokensAndSecretWhileItHasThem) {
    OAuth2Secrets secrets;
    OAuth2ClientConfig config(OAuth2JSON{{"client_id", common::JSONValue::string("cid")},
                                         {"client_secret", common::JSONValue::string("Configured-s3cret")}});
    config.holdSecretsIn(secrets);
    config.accessToken = "First-acc3ss-token";
    config.refreshToken = std::optional<std::string>("First-refr3sh-token");
    config.idToken.emplace("First-id-t0ken.x");
    rememberTraffic(secrets, 3 * static_cast<int>(OAuth2Secrets::kRememberedValues));
    EXPECT_EQ(secrets.redact("Configured-s3cret First-acc3ss-token First-refr3sh-token First-id-t0ken.x"),
              "<redacted> <redacted> <redacted> <redacted>");

    // Replaced or dropped, a value is no longer held; a copy holds its own.
    config.accessToken = "Second-acc3ss-token";
    config.refreshToken.reset();
    const OAuth2SecretValue copy = config.idToken;
    config.idToken = std::nullopt;
    config.forgetCredentials();
    EXPECT_EQ(secrets.redact("Configured-s3cret First-acc3ss-token First-refr3sh-token Second-acc3ss-token"),
              "Configured-s3cret First-acc3ss-token First-refr3sh-token <redacted>");
    EXPECT_EQ(secrets.redact("First-id-t0ken.x"), "<redacted>");
    EXPECT_EQ(copy, "First-id-t0ken.x");
    EXPECT_FALSE(config.idToken);
}

// Answers every request with the body it holds, as a refusal.
class RefusingPerformer : public OAuth2RequestPerformer {
  public:
    std::string body;

    platform::async::Task<OAuth2PerformerAnswer> perform(platform::http::Request) override {
        platform::http::Response response;
        response.status = 400;
        co_return OAuth2PerformerAnswer{body, std::move(response)};
    }
};

class OAuth2HeldSecretCutTest : public testing::OAuth2Test {};

TEST_F(OAuth2HeldSecretCutTest, AHeldSecretAcrossTheCutOfAQuotedBodyLeavesNoPieceOfItBehind) {
    OAuth2Requestable client(actor_, logger_);
    const auto performer = std::make_shared<RefusingPerformer>();
    client.setRequestPerformer(performer);
    const std::string secret = "Across-the-Cut/t0ken.value";
    const OAuth2Secrets::Held held = actor_.secrets().hold(secret);
    for (const testing::EchoForm& form : testing::echoForms()) {
        const std::string echoed = form.echo(secret);
        // Unparsable JSON, the echo standing across the place the quote cuts at, at every byte of its start:
        // in the warning about it and in the trace line of the answer that brought it.
        for (std::size_t before = 3; before < 12; ++before) {
            const std::string body = "{" + std::string(platform::text::kQuoteMaximumBytes - before - 2, 'x') +
                                     echoed + " " + std::string(100, 'y') + "}";
            EXPECT_FALSE(client.parseJSON(body));
            const std::string warning = logger_->lines().back();
            ASSERT_NE(warning.find("Unparsable JSON was: "), std::string::npos) << warning;
            performer->body = body;
            ASSERT_TRUE(await(client.perform(platform::http::Request::post("https://auth.example.com/token",
                                                                           "grant_type=refresh_token")))
                            .value);
            const std::string trace = logger_->lines().back();
            ASSERT_NE(trace.find("RESPONSE\nHTTP/1.1 400"), std::string::npos) << trace;
            for (const std::string& line : {warning, trace}) {
                const std::size_t cut = line.rfind("…");
                ASSERT_NE(cut, std::string::npos) << line;
                const std::string tail = line.substr(cut - 30, 30);
                EXPECT_FALSE(testing::holdsPieceOf(tail, echoed, 4))
                    << form.name << ", " << before << " bytes before the cut: " << tail;
            }
        }
    }
}

// An answer cut short inside a held token: its start is blanked from where it begins, in any form it is
// echoed in, once it is long enough to be told from text; a start too short for that may stay.
TEST(OAuth2HeldSecretsTest, AHeldValueThatTheTextEndsInsideIsBlankedFromItsStart) {
    OAuth2Secrets secrets;
    const std::string token = "AT.h3ld-by-the-Signed-in-user.0034";
    ASSERT_EQ(token.size(), 34U);
    const OAuth2Secrets::Held held = secrets.hold(token);
    const std::pair<std::string, std::string> cases[] = {
        {"refused " + token.substr(0, 20), "refused <redacted>"},
        {"refused " + token.substr(0, 33), "refused <redacted>"},
        {"refused " + token.substr(0, 8), "refused <redacted>"},
        {"refused " + token.substr(0, 20) + "\n", "refused <redacted>"},
        {"refused x" + token.substr(0, 20), "refused x<redacted>"},
        {"refused " + token.substr(0, 7), "refused " + token.substr(0, 7)},
        {"refused " + token.substr(0, 4), "refused " + token.substr(0, 4)},
    };
    for (const auto& [text, redacted] : cases) {
        EXPECT_EQ(secrets.redact(text), redacted) << text;
    }
    for (const testing::EchoForm& form : testing::echoForms()) {
        const std::string echoed = form.echo(token);
        for (const std::size_t cut : {echoed.size() * 20 / 34, echoed.size() - 2}) {
            const std::string redacted = secrets.redact("upstream refused " + echoed.substr(0, cut));
            EXPECT_TRUE(redacted.starts_with("upstream refused ")) << form.name << ": " << redacted;
            EXPECT_FALSE(testing::holdsPieceOf(redacted, echoed.substr(0, cut)))
                << form.name << ", cut after " << cut << " bytes: " << redacted;
        }
    }
}

TEST_F(OAuth2HeldSecretCutTest, AnAnswerThatEndsInsideAHeldTokenLeavesNoPieceOfItInItsLines) {
    OAuth2Requestable client(actor_, logger_);
    const auto performer = std::make_shared<RefusingPerformer>();
    client.setRequestPerformer(performer);
    const std::string token = "RT.h3ld-by-the-sign-in/and-cut-by-the-answer.";
    ASSERT_EQ(token.size(), 45U);
    const OAuth2Secrets::Held held = actor_.secrets().hold(token);
    for (const std::string& body :
         {"upstream refused " + token.substr(0, 30),
          R"({"error":"invalid_grant","error_description":"reused )" + token.substr(0, 30)}) {
        performer->body = body;
        ASSERT_TRUE(await(client.perform(platform::http::Request::post("https://auth.example.com/token",
                                                                       "grant_type=refresh_token")))
                        .value);
        const std::string trace = logger_->lines().back();
        ASSERT_NE(trace.find("RESPONSE\nHTTP/1.1 400"), std::string::npos) << trace;
        EXPECT_FALSE(client.parseJSON(body));
        const std::string warning = logger_->lines().back();
        ASSERT_NE(warning.find("Unparsable JSON was: "), std::string::npos) << warning;
        for (const std::string& line : {trace, warning}) {
            EXPECT_FALSE(testing::holdsPieceOf(line, token)) << line;
            EXPECT_NE(line.find(kRedacted), std::string::npos) << line;
        }
    }
}

TEST(OAuth2HeldSecretsTest, KnownValuesThatOverlapAreEachFound) {
    // One value's tail is another's start; one stands inside another; one ends where another begins; one
    // stands inside the start of another that the text then leaves.
    const OAuth2SecretMatcher known({"Alpha-0ne-Beta-tw0", "Beta-tw0-Gamma-thr33", "0ne-Beta", "Delta-f0ur",
                                     "AAAAsecret1234", "secret12"});
    const std::pair<const char*, const char*> cases[] = {
        {"a Alpha-0ne-Beta-tw0-Gamma-thr33 b", "a <redacted> b"},
        {"a Alpha-0ne-Beta-tw0-Gamma-thr3 b", "a <redacted>-Gamma-thr3 b"},
        {"a xx0ne-Beta-tw0-Gamma-thr33 b", "a xx<redacted> b"},
        {"a Delta-f0urDelta-f0ur b", "a <redacted> b"},
        {"a ALPHA-0NE-BETA-TW0-gamma-thr33 b", "a <redacted> b"},
        {"a Alpha-0ne-Beta-tw0", "a <redacted>"},
        {"x AAAAsecret12zz y", "x AAAA<redacted>zz y"},
    };
    for (const auto& [text, redacted] : cases) {
        EXPECT_EQ(redactedText(text, &known), redacted) << text;
    }
}

TEST(OAuth2HeldSecretsTest, AValueWrittenAfterWhatReadsAsTheStartOfAnEscapeIsFound) {
    // A decoding must not take the value's first bytes into an escape written before it: the value stands
    // whole in the text as it is, and is found there as well as in its escaped forms.
    const OAuth2SecretMatcher known(
        {"Fz-planted-secret-1", "ab12-secret-9", "41Zx-secret-7", "amp;Qr-secret-5"});
    const std::pair<const char*, const char*> cases[] = {
        {R"({"refresh\\Fz-planted-secret-1u005f": 1})", R"({"refresh\\<redacted>u005f": 1})"},
        {R"(a \Fz-planted-secret-1 b)", R"(a \<redacted> b)"},
        {"a %ab12-secret-9 b", "a %<redacted> b"},
        {R"(a \u00\41Zx-secret-7 b)", R"(a \u00\<redacted> b)"},
        {R"(a \u0041Zx-secret-7 b)", R"(a \u00<redacted> b)"},
        {"a &amp;Qr-secret-5 b", "a &<redacted> b"},
        {"a &amp;amp;Qr-secret-5 b", "a &amp;<redacted> b"},
        // Still found escaped once and twice.
        {R"(a \u0046z-planted-secret-1 b)", "a <redacted> b"},
        {"a %2546z-planted-secret-1 b", "a <redacted> b"},
    };
    for (const auto& [text, redacted] : cases) {
        EXPECT_EQ(redactedText(text, &known), redacted) << text;
    }
}

}  // namespace
}  // namespace tavit::addin::oauth2
