// The shapes a server (or a proxy in front of it) may echo a secret in, for the tests that show that no
// secret reaches a log line or an error.
#pragma once

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Error.h"

namespace tavit::addin::oauth2::testing {

struct Shape {
    const char* name;
    std::string text;
};

// `secret` in every shape a text may hold it.
inline std::vector<Shape> shapesOf(const std::string& secret) {
    return {
        {"a form", "grant_type=refresh_token&refresh_token=" + secret + "&client_id=cid"},
        {"upper case", "rejected REFRESH_TOKEN=" + secret},
        {"camel case, quoted", R"(sent {"refreshToken": ")" + secret + R"("})"},
        {"single quotes", "sent {'refresh_token': '" + secret + "'}"},
        {"an escaped name", R"(sent {"refresh\u005ftoken": ")" + secret + R"("})"},
        {"JSON quoted in JSON", R"(sent {\"refresh_token\":\")" + secret + R"(\"})"},
        {"an XML element", "<error><refresh_token>" + secret + "</refresh_token></error>"},
        {"a value after a scheme", "refresh_token: Bearer " + secret + " was reused"},
        {"a form inside a form value", "state=x&next=grant_type%3Drefresh_token%26refresh_token%3D" + secret},
        {"a percent-encoded name", "refresh%5Ftoken=" + secret},
        {"spaces around the colon", R"("refresh_token" : ")" + secret + R"(")"},
        {"an authorization header", "echo: Authorization: Bearer " + secret},
        {"a cookie header", "echo: Cookie: theme=dark; session=" + secret},
        {"kebab case", "client-secret=" + secret},
        {"a device code, upper case", "DEVICE_CODE: " + secret},
        {"a header named like a token", "echo: X-Refresh-Token: " + secret},
        {"a quote escaped inside the name", R"(x {"refresh_token\"": ")" + secret + R"("})"},
        {"a doubled quote after the name", R"(x {"refresh_token"": ")" + secret + R"("})"},
    };
}

// A JSON error answer whose description is `text`.
inline std::string errorAnswer(const char* error, const std::string& text) {
    return nlohmann::json{{"error", error}, {"error_description", text}}.dump();
}

// What an error carries of a text: its description and its message.
inline std::string errorText(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    const OAuth2Error failure = asOAuth2Error(error);
    return failure.description() + " | " + failure.message().value_or("");
}

}  // namespace tavit::addin::oauth2::testing
