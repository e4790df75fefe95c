// What the redaction leaves alone: the library's own words, words of a server's description, an error code,
// a client id, a host, a path, a number, and values too short to be anyone's secret.
#include <gtest/gtest.h>

#include <functional>

#include "SecretShapes.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/http/Response.h"

namespace tavit::addin::oauth2 {
namespace {

TEST(OAuth2RedactionScopeTest, LeavesTextThatHoldsNoSecretAsItIs) {
    // The secrets a sign-in knows, one of them too short to be told from ordinary text.
    OAuth2Secrets secrets;
    for (const char* value : {"RT-Kn0wn-refresh-token", "AT-Kn0wn-access-token", "auth"}) {
        secrets.remember(value);
    }
    const auto line = [&](std::string text) { return [&secrets, text] { return secrets.redact(text); }; };
    struct Row {
        const char* name;
        std::function<std::string()> redacted;
        std::string unchanged;
    };
    const std::vector<Row> rows = {
        {"the library's refresh error", line("Error refreshing token: The request is invalid"),
         "Error refreshing token: The request is invalid"},
        {"the library's sign-in error", line("Error obtaining access token: Invalid username or password"),
         "Error obtaining access token: Invalid username or password"},
        {"the library's own error", line("Error obtaining access token: Client id not set"),
         "Error obtaining access token: Client id not set"},
        {"the error code", line("Error refreshing token: invalid_grant"),
         "Error refreshing token: invalid_grant"},
        {"the error code in capitals", line("Error refreshing token: INVALID_GRANT: The grant is revoked"),
         "Error refreshing token: INVALID_GRANT: The grant is revoked"},
        {"a client id", line("Error obtaining access token: tavit-for-mac may not use this grant"),
         "Error obtaining access token: tavit-for-mac may not use this grant"},
        {"a host and a path",
         line("Error obtaining access token: https://signin.example.com/oauth2/token answered 502"),
         "Error obtaining access token: https://signin.example.com/oauth2/token answered 502"},
        {"a description naming a missing field", line("Error: refresh_token: missing"),
         "Error: refresh_token: missing"},
        {"a description of a password rule", line("invalid password: must be at least 12 characters"),
         "invalid password: must be at least 12 characters"},
        {"a description of an expired code", line("invalid_grant (code: expired)"),
         "invalid_grant (code: expired)"},
        {"an error's code after the word code", line("code: AADSTS50173: The provided grant has expired"),
         "code: AADSTS50173: The provided grant has expired"},
        {"a header named in prose", line("Authorization: the user has not approved yet"),
         "Authorization: the user has not approved yet"},
        {"a number under a secret's name",
         [] { return redactedBody(R"({"code":401,"message":"Unauthorized"})"); },
         R"({"code":401,"message":"Unauthorized"})"},
        {"a session id header",
         [&] {
             platform::http::Response response;
             response.status = 200;
             response.headers.set("X-Session-Id", "5f2b9c1e-77aa-4d2b");
             return debugDescription(response, secrets.matcher().get());
         },
         "HTTP/1.1 200 OK\nX-Session-Id: 5f2b9c1e-77aa-4d2b"},
        {"a host that holds a short remembered value", line("POST https://auth.example.com/oauth2/token"),
         "POST https://auth.example.com/oauth2/token"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.redacted(), row.unchanged) << row.name;
    }
    // Real providers' descriptions, in each of the library's lines that quote one: every word stays.
    for (const char* prefix :
         {"Error refreshing token: ", "Error obtaining access token: ", "Unable to get device code: ",
          "Error exchanging refresh in [trace=t-1] token: "}) {
        for (const std::string& description : testing::providerDescriptions()) {
            const std::string text = prefix + description;
            EXPECT_EQ(secrets.redact(text), text);
        }
    }
}

}  // namespace
}  // namespace tavit::addin::oauth2
