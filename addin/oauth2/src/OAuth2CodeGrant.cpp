/*
 * Turns the redirect that ends a user's login into tokens. The redirect is checked for address,
 * reported error, code and state, in that order, and the code is then exchanged at the token
 * endpoint. tokenFromRedirectURL and exchangeCodeForToken end the authorization through didFail or
 * didAuthorize, whereas validateRedirectURL and requestCodeExchange only return their outcome. The
 * redirect URL and the code verifier come from the shared context, so it must still be the one the
 * login was started with. The variants at the end change the request or the reading of the answer
 * for particular servers.
 */
#include "tavit/addin/oauth2/OAuth2CodeGrant.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/text/Codec.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

namespace {

constexpr std::string_view kOutOfBand = "urn:ietf:wg:oauth:2.0:oob";

// The received redirect continues the expected one, and not into a longer host or path segment: with
// "https://app.example" expected, "https://app.example.other.net/" is somebody else's address.
bool continuesRedirect(std::string_view received, std::string_view expected) {
    if (received.substr(0, expected.size()) != expected) {
        return false;
    }
    // An exact match needs no boundary. Past this point received is longer than expected and
    // expected is not empty, so both character accesses below are in range.
    if (received.size() == expected.size() || expected.empty()) {
        return true;
    }
    const char last = expected.back();
    const char next = received[expected.size()];
    // Either the expected text ends at a boundary or the rest begins with one. With an expected
    // end of "/cb", a rest of "?code=1" is accepted and a rest of "x?code=1" is refused, since
    // that is the path "/cbx".
    return last == '/' || last == '?' || last == '#' || last == '&' || next == '/' || next == '?' ||
           next == '#';
}

}  // namespace

async::Task<OAuth2Result<void>> OAuth2CodeGrant::handleRedirectURL(std::string url) {
    // Callers of this method learn only whether it worked; the tokens are in clientConfig by then.
    const OAuth2Result<OAuth2JSON> outcome = co_await tokenFromRedirectURL(std::move(url));
    if (!outcome) {
        co_return platform::fail(outcome.error());
    }
    co_return OAuth2Result<void>{};
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2CodeGrant::tokenFromRedirectURL(std::string url) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // The redirect carries the code; only its address goes to the log.
    TAVIT_OAUTH2_DEBUG(log(), "Handling redirect URL " + platform::url::address_without_secrets(url));
    OAuth2Result<std::string> code = validateRedirectURL(url);
    if (!code) {
        // A redirect that is refused also ends the running authorization, since
        // exchangeCodeForToken is not reached to do so.
        didFail(code.error());
        co_return platform::fail(std::move(code).error());
    }
    // The exchange ends the authorization itself, with didAuthorize or didFail: a failed exchange is
    // reported once.
    co_return co_await exchangeCodeForToken(*std::move(code));
}

OAuth2Result<std::string> OAuth2CodeGrant::validateRedirectURL(const std::string& url) {
    // The context's redirect URL is the one this login uses, which need not be the first one of
    // the settings. Without it there is nothing to compare with.
    const auto& expected = context->redirectURL;
    if (!expected) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRedirectURL));
    }
    const std::optional<platform::url::UrlComponents> components = platform::url::UrlComponents::parse(url);
    const bool accepted = continuesRedirect(url, *expected) || url.starts_with(kOutOfBand) ||
                          (components && components->host == "localhost");
    if (!accepted) {
        return platform::fail(OAuth2Error::invalidRedirectURL("Expecting «" + *expected + "» but received «" +
                                                              platform::url::address_without_secrets(url) +
                                                              "»"));
    }
    // A URL that does not parse can still have passed the prefix comparison, so the components are
    // tested again before use.
    if (!components || !components->query || components->query->empty()) {
        return platform::fail(OAuth2Error::prerequisiteFailed("The redirect URL contains no query fragment"));
    }
    OAuth2JSON query;
    for (auto& [key, value] : params(*components->query)) {
        // When a key is repeated, the value that comes later replaces the earlier one.
        query.insert_or_assign(key, common::JSONValue::string(value));
    }
    // The code is a secret from here on: an error the redirect or the exchange reports is blanked of it.
    if (const std::optional<std::string> issued = stringValue(query, "code")) {
        actor().secrets().remember(*issued);
    }
    // A reported error is looked at before the code and the state, so the user's refusal arrives
    // as that error and not as a missing code. It also leaves the state unspent.
    if (OAuth2Result<void> reported = assureNoErrorInResponse(query); !reported) {
        return platform::fail(std::move(reported).error());
    }
    const std::optional<std::string> code = stringValue(query, "code");
    if (!code) {
        return platform::fail(OAuth2Error::responseError("No “code” received"));
    }
    // The state comes last because a match clears it. A redirect without a code therefore does not
    // use it up.
    if (OAuth2Result<void> matched = assureMatchesState(query); !matched) {
        return platform::fail(std::move(matched).error());
    }
    return *code;
}

// Adds the reporting to requestCodeExchange: each path through here calls exactly one of didFail
// and didAuthorize.
async::Task<OAuth2Result<OAuth2JSON>> OAuth2CodeGrant::exchangeCodeForToken(std::string code) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    OAuth2Result<OAuth2JSON> answer = co_await requestCodeExchange(std::move(code));
    if (!answer) {
        didFail(answer.error());
        co_return answer;
    }
    TAVIT_OAUTH2_DEBUG(log(), std::string("Did exchange code for access [") +
                                  (clientConfig.accessToken ? "true" : "false") + "] and refresh [" +
                                  (clientConfig.refreshToken ? "true" : "false") + "] tokens");
    didAuthorize(*answer);
    co_return answer;
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2CodeGrant::requestCodeExchange(std::string code) {
    // There is no switch of executor here, so the caller must already be on it, as
    // exchangeCodeForToken is.
    TAVIT_CHECK_ON(actor().executor());
    // validateRedirectURL asks only that a code is present, so an empty one is caught here before
    // a request is made.
    if (code.empty()) {
        co_return platform::fail(
            OAuth2Error::prerequisiteFailed("I don't have a code to exchange, let the user authorize first"));
    }
    OAuth2Result<platform::http::Request> request = urlRequest(accessTokenRequest(code, std::nullopt), *this);
    if (!request) {
        co_return platform::fail(std::move(request).error());
    }
    // The code is a credential until it is spent: it is not written to the log.
    TAVIT_OAUTH2_DEBUG(log(), "Exchanging code for access token at " + request->url);
    const OAuth2Response response = co_await perform(*request);
    OAuth2Result<std::string> data = response.responseData();
    if (!data) {
        co_return platform::fail(std::move(data).error());
    }
    OAuth2Result<OAuth2JSON> answer = parseAccessTokenResponse(*data);
    // The answer is parsed before the status is considered, so an error described in the body is
    // returned in preference to the bare status. The status decides only when the body itself
    // raised no objection.
    if (answer && response.response.status >= 400) {
        co_return platform::fail(failedStatus(response.response.status));
    }
    co_return answer;
}

OAuth2Result<OAuth2AuthRequest> OAuth2CodeGrant::accessTokenRequest(const std::string& code,
                                                                    const OAuth2Params&) {
    const auto& clientId = clientConfig.clientId;
    if (!clientId || clientId->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noClientId));
    }
    const auto& redirect = context->redirectURL;
    if (!redirect) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRedirectURL));
    }
    OAuth2AuthRequest request = tokenEndpointRequest(grantType());
    request.params.set("code", code);
    // The server compares this with the redirect URL of the authorize request, so both must come
    // from the same context.
    request.params.set("redirect_uri", *redirect);
    request.params.set("client_id", *clientId);
    // The verifier has to belong to the challenge sent with the authorize request; a newly made
    // one would be refused by the server.
    if (clientConfig.useProofKeyForCodeExchange) {
        request.params.set("code_verifier", context->codeVerifier());
    }
    if (const auto& resources = clientConfig.resourceURIs) {
        // There may be several resources, which are sent as repeated values of the one parameter.
        request.params.setMultiple("resource",
                                   std::vector<std::string>(resources->begin(), resources->end()));
    }
    return request;
}

OAuth2CodeGrantAzure::OAuth2CodeGrantAzure(OAuth2Actor& actor, const OAuth2JSON& settings,
                                           const std::string& resource,
                                           std::shared_ptr<platform::keychain::Keychain> keychain,
                                           std::shared_ptr<platform::workspace::Workspace> workspace,
                                           OAuth2Clocks clocks)
    : OAuth2CodeGrant(actor, settings, std::move(keychain), std::move(workspace), clocks) {
    // Set after the base constructor has read the settings, so the secret goes into the body
    // whatever secret_in_body says.
    clientConfig.secretInBody = true;
    // The assignment replaces the whole map, including anything the settings gave under
    // parameters.
    clientConfig.customParameters = std::map<std::string, std::string>{{"resource", resource}};
}

OAuth2CodeGrantBasicAuth::OAuth2CodeGrantBasicAuth(OAuth2Actor& actor, const OAuth2JSON& settings,
                                                   std::shared_ptr<platform::keychain::Keychain> keychain,
                                                   std::shared_ptr<platform::workspace::Workspace> workspace,
                                                   OAuth2Clocks clocks)
    : OAuth2CodeGrant(actor, settings, std::move(keychain), std::move(workspace), clocks),
      basicToken(stringValue(settings, "basic")) {
    // The Basic token is not part of clientConfig, so holdSecretsIn does not reach it and it is
    // bound to the redaction here.
    basicToken.bind(actor.secrets());
}

OAuth2Result<OAuth2AuthRequest> OAuth2CodeGrantBasicAuth::accessTokenRequest(const std::string& code,
                                                                             const OAuth2Params& params) {
    // The standard request is built first and then altered, so its checks for client id and
    // redirect URL apply here too.
    OAuth2Result<OAuth2AuthRequest> request = OAuth2CodeGrant::accessTokenRequest(code, params);
    if (!request) {
        return request;
    }
    if (basicToken) {
        TAVIT_OAUTH2_DEBUG(
            log(), "Overriding “Basic” authorization header, as specified during client initialization");
        // The token is used exactly as configured: nothing is encoded here, so the setting must
        // already hold the text that belongs after "Basic ".
        request->setHeader("Authorization", "Basic " + *basicToken);
    } else {
        TAVIT_OAUTH2_WARN(log(),
                          "Using extended code grant, but “basicToken” is not actually specified. "
                          "Using standard code grant.");
    }
    return request;
}

// Reads an answer that is a query string instead of JSON, such as
// "access_token=abc&expires_in=3600", and passes it on to the common checks.
OAuth2Result<OAuth2JSON> OAuth2CodeGrantFacebook::parseAccessTokenResponse(std::string_view data) {
    if (!platform::text::is_valid_utf8(data)) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::utf8DecodeError));
    }
    OAuth2JSON answer;
    for (auto& [key, value] : params(data)) {
        // Each value becomes a JSON string, so a lifetime arrives as the text "3600". The text
        // branch of updateFromResponse handles that form.
        answer.insert_or_assign(key, common::JSONValue::string(value));
    }
    // The qualified call goes straight to the base's version for parsed parameters, which checks
    // them and stores the tokens.
    return OAuth2Base::parseAccessTokenResponse(answer);
}

}  // namespace tavit::addin::oauth2
