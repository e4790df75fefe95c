/*
 * Turns a request kept as separate parts into a checked URL or a complete HTTP request. The parts
 * are gathered with the setters, then asURLRequest() calls asURL(), which calls asURLComponents(),
 * and a failure at any stage is handed up unchanged. For GET the parameters travel in the query,
 * for POST in the body. The conversions are const and work on copies, so one request can be
 * converted again, with the same or another client configuration.
 */
#include "tavit/addin/oauth2/OAuth2AuthRequest.h"

#include "tavit/addin/oauth2/OAuth2Base.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/base64/Base64.h"

namespace tavit::addin::oauth2 {

std::string_view rawValue(OAuth2HTTPMethod method) {
    return method == OAuth2HTTPMethod::GET ? "GET" : "POST";
}

// The match is exact and case-sensitive: "GET" is accepted, while "get" or "PUT" gives an empty
// result.
std::optional<OAuth2HTTPMethod> makeOAuth2HTTPMethod(std::string_view text) {
    if (text == "GET") {
        return OAuth2HTTPMethod::GET;
    }
    if (text == "POST") {
        return OAuth2HTTPMethod::POST;
    }
    return std::nullopt;
}

std::string_view rawValue(OAuth2HTTPContentType contentType) {
    return contentType == OAuth2HTTPContentType::json ? "application/json"
                                                      : "application/x-www-form-urlencoded; charset=utf-8";
}

// The header map is created on the first call, so a request that never sets a header keeps it
// absent. A second value for the same name replaces the first.
void OAuth2AuthRequest::setHeader(const std::string& name, std::string value) {
    if (!headers) {
        headers.emplace();
    }
    (*headers)[name] = std::move(value);
}

// Removing the last header leaves an empty map, not an absent one; asURLRequest() treats both
// alike.
void OAuth2AuthRequest::unsetHeader(const std::string& name) {
    if (headers) {
        headers->erase(name);
    }
}

void OAuth2AuthRequest::addParams(const std::optional<std::map<std::string, std::string>>& added) {
    if (!added) {
        return;
    }
    for (const auto& [key, value] : *added) {
        params.set(key, value);
    }
}

OAuth2Result<platform::url::UrlComponents> OAuth2AuthRequest::asURLComponents() const {
    platform::url::UrlComponents components = url.components();
    // Compared as written: "HTTPS" and plain "http" (loopback included) are refused alike.
    if (components.scheme != "https") {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::notUsingTLS));
    }
    // The parameters replace any query the URL already had; for POST, or without parameters, that
    // query stays. The predicate keeps ASCII bytes, the percent sign included, so escapes already
    // written are not escaped twice, while "é" (bytes C3 A9) becomes %C3%A9.
    if (method == OAuth2HTTPMethod::GET && params.count() > 0) {
        // The form encoding keeps letters of any script, which a URL cannot hold: their bytes are escaped.
        components.query = platform::url::percent_encode(params.percentEncodedQueryString(),
                                                         [](unsigned char c) { return c < 0x80; });
    }
    return components;
}

// The components are written out as text and parsed again, so parts that cannot form a URL are
// caught here. The error carries those components for the caller to inspect.
OAuth2Result<platform::url::Url> OAuth2AuthRequest::asURL() const {
    OAuth2Result<platform::url::UrlComponents> components = asURLComponents();
    if (!components) {
        return platform::fail(std::move(components).error());
    }
    const auto text = components->string();
    auto parsed = text ? platform::url::Url::parse(*text) : std::nullopt;
    if (!parsed) {
        return platform::fail(OAuth2Error::invalidURLComponents(*std::move(components)));
    }
    return std::move(*parsed);
}

// Headers are written in rising order of precedence: the defaults, the Basic credentials, the
// configuration's authHeaders, then this request's own. Moving one of these blocks changes which
// value wins when a name occurs twice.
OAuth2Result<platform::http::Request> OAuth2AuthRequest::asURLRequest(const OAuth2ClientConfig& config,
                                                                      const OAuth2Log& log) const {
    const OAuth2Result<platform::url::Url> url = asURL();
    if (!url) {
        return platform::fail(url.error());
    }
    // The URL above is already built from the untouched params. What is added to this copy, such
    // as the client secret, can therefore reach the body but not the query.
    OAuth2RequestParams finalParams = params;
    platform::http::Request request;
    request.url = url->string();
    request.timeout = kTimeout;
    request.max_unsuccessful_body_size = kLongestErrorAnswer;
    request.method = std::string(rawValue(method));
    request.headers.set("Content-Type", std::string(rawValue(contentType)));
    request.headers.set("Accept", "application/json");

    // An absent or empty client id skips client authentication, but an empty secret still counts
    // as one and is sent.
    if (config.clientId && !config.clientId->empty() && config.clientSecret) {
        if (config.secretInBody) {
            TAVIT_OAUTH2_DEBUG(log, "Adding “client_id” and “client_secret” to request body");
            finalParams.set("client_id", *config.clientId);
            finalParams.set("client_secret", *config.clientSecret);
        } else {
            TAVIT_OAUTH2_DEBUG(log, "Adding “Authorization” header as “Basic client-key:client-secret”");
            // Each half is form-encoded before joining, so a colon inside the id, written as %3A,
            // cannot be taken for the separator.
            const std::string credentials =
                formEncodedValue(*config.clientId) + ":" + formEncodedValue(*config.clientSecret);
            // Text that the configured encoding cannot represent ends the request here, instead of
            // sending damaged credentials.
            const auto bytes = encodeText(credentials, config.authStringEncoding);
            if (!bytes) {
                return platform::fail(OAuth2Error::of(OAuth2Error::Case::utf8EncodeError));
            }
            request.headers.set(
                "Authorization",
                "Basic " + platform::base64::encode(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
            // The header now identifies the client, so copies among the parameters are dropped to
            // avoid sending the credentials in two places.
            finalParams.removeValues("client_id");
            finalParams.removeValues("client_secret");
        }
    }
    if (config.authHeaders) {
        for (const auto& [name, value] : *config.authHeaders) {
            TAVIT_OAUTH2_TRACE(log, "Overriding “" + name + "” header");
            request.headers.set(name, value);
        }
    }
    if (headers) {
        for (const auto& [name, value] : *headers) {
            TAVIT_OAUTH2_TRACE(log, "Adding custom “" + name + "” header");
            request.headers.set(name, value);
        }
    }
    // These come after the credentials have been settled, so a custom "client_id" is set even when
    // the Basic branch has just removed it.
    if (config.customParameters) {
        for (const auto& [key, value] : *config.customParameters) {
            finalParams.set(key, value);
        }
    }
    if (method == OAuth2HTTPMethod::POST && finalParams.count() > 0) {
        request.body = OAuth2RequestParams::formEncodedQueryStringFor(*finalParams.params);
    }
    return request;
}

OAuth2Result<platform::http::Request> OAuth2AuthRequest::asURLRequest(const OAuth2Base& oauth2) const {
    return asURLRequest(oauth2.clientConfig, oauth2.log());
}

// Lets a caller chain building and converting: a request that could not be built gives its own
// error and no conversion is tried.
OAuth2Result<platform::http::Request> urlRequest(const OAuth2Result<OAuth2AuthRequest>& built,
                                                 const OAuth2Base& client) {
    if (!built) {
        return platform::fail(built.error());
    }
    return built->asURLRequest(client);
}

}  // namespace tavit::addin::oauth2
