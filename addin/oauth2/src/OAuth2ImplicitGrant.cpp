/*
 * Turns the redirect that ends an implicit grant into an access token. The virtual choice of the
 * URL part that holds the answer is the one difference between the two grants here: fragment or
 * query. That part is split into fields, parsed as a token response, and the outcome is reported
 * through didAuthorize or didFail before it is returned.
 */
#include "tavit/addin/oauth2/OAuth2ImplicitGrant.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

// Runs the whole token extraction and drops the token, so the caller learns only success or the
// error.
async::Task<OAuth2Result<void>> OAuth2ImplicitGrant::handleRedirectURL(std::string url) {
    const OAuth2Result<OAuth2JSON> outcome = co_await tokenFromRedirectURL(std::move(url));
    if (!outcome) {
        co_return platform::fail(outcome.error());
    }
    co_return OAuth2Result<void>{};
}

std::optional<std::string> OAuth2ImplicitGrant::answerPart(const std::string& url) const {
    auto components = platform::url::UrlComponents::parse(url);
    return components ? components->fragment : std::nullopt;
}

std::optional<std::string> OAuth2ImplicitGrantWithQueryParams::answerPart(const std::string& url) const {
    auto components = platform::url::UrlComponents::parse(url);
    return components ? components->query : std::nullopt;
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2ImplicitGrant::tokenFromRedirectURL(std::string url) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // The redirect carries the access token; only its address goes to the log.
    TAVIT_OAUTH2_DEBUG(log(), "Handling redirect URL " + platform::url::address_without_secrets(url));
    const std::optional<std::string> part = answerPart(url);
    // Starts out as the failure, which stands when the URL cannot be parsed or its answer part is
    // absent or empty.
    OAuth2Result<OAuth2JSON> answer =
        platform::fail(OAuth2Error::invalidRedirectURL(platform::url::address_without_secrets(url)));
    if (part && !part->empty()) {
        OAuth2JSON fields;
        // Each value becomes a JSON string, even one that looks like a number, so the parser must
        // accept numeric fields as text.
        for (auto& [key, value] : params(*part)) {
            fields.insert_or_assign(key, common::JSONValue::string(value));
        }
        answer = parseAccessTokenResponse(fields);
    }
    if (!answer) {
        didFail(answer.error());
        co_return answer;
    }
    TAVIT_OAUTH2_DEBUG(log(), "Successfully extracted access token");
    didAuthorize(*answer);
    co_return answer;
}

}  // namespace tavit::addin::oauth2
