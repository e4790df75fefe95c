// A request to an authorization server's token-side endpoints, described by the grant that needs it and
// turned into an HTTP request only at the last moment, with the client's credentials, configured headers
// and configured parameters. HTTPS only; the body is form-encoded.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2ClientConfig.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2Logger.h"
#include "tavit/addin/oauth2/OAuth2RequestParams.h"
#include "tavit/http/Request.h"
#include "tavit/url/Url.h"

namespace tavit::addin::oauth2 {

class OAuth2Base;

enum class OAuth2HTTPMethod { GET, POST };
std::string_view rawValue(OAuth2HTTPMethod method);
std::optional<OAuth2HTTPMethod> makeOAuth2HTTPMethod(std::string_view rawValue);

enum class OAuth2HTTPContentType { json, wwwForm };
// The Content-Type header's value.
std::string_view rawValue(OAuth2HTTPContentType contentType);

class OAuth2AuthRequest {
  public:
    static constexpr std::chrono::seconds kTimeout{60};
    // The most of an error answer of the endpoint that is read: its "error_description" is the server's own
    // text, which can take the answer past the few KiB other error answers are cut at (an invalid_grant
    // explained at length); tens of KiB are the most a server sends. A longer one is cut, and its JSON then
    // does not parse.
    static constexpr std::size_t kLongestErrorAnswer = 64 * 1024;

    OAuth2AuthRequest(platform::url::Url url, OAuth2HTTPMethod method)
        : url(std::move(url)), method(method) {}
    virtual ~OAuth2AuthRequest() = default;

    void setHeader(const std::string& name, std::string value);
    void unsetHeader(const std::string& name);
    // Each entry replaces the parameter of the same key.
    void addParams(const std::optional<std::map<std::string, std::string>>& params);

    // notUsingTLS unless the scheme is exactly "https"; a GET with parameters gets them as its query,
    // replacing the URL's own.
    virtual OAuth2Result<platform::url::UrlComponents> asURLComponents() const;
    // What asURLComponents fails with, or invalidURLComponents when the components make no URL.
    virtual OAuth2Result<platform::url::Url> asURL() const;
    // The HTTP request for a client with this configuration and logger (which may be empty): client
    // authentication (Basic, or id and secret in the body), configured headers, this request's headers,
    // configured parameters, in that order of precedence from low to high for headers. Fails as asURL
    // does, or with utf8EncodeError for credentials the configured encoding cannot hold.
    virtual OAuth2Result<platform::http::Request> asURLRequest(const OAuth2ClientConfig& config,
                                                               const OAuth2Log& log) const;
    // The request for that client: its configuration and its logger.
    OAuth2Result<platform::http::Request> asURLRequest(const OAuth2Base& oauth2) const;

    const platform::url::Url url;
    const OAuth2HTTPMethod method;
    OAuth2HTTPContentType contentType = OAuth2HTTPContentType::wwwForm;
    std::optional<std::map<std::string, std::string>> headers;
    OAuth2RequestParams params;
};

// The HTTP request of a token request a grant built for `client`, or what building either failed with.
OAuth2Result<platform::http::Request> urlRequest(const OAuth2Result<OAuth2AuthRequest>& built,
                                                 const OAuth2Base& client);

}  // namespace tavit::addin::oauth2
