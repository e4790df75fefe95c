// Registers a client at an authorization server's registration endpoint (RFC 7591) and writes the
// identifier, secret and token-endpoint authentication method the server issues into the client's
// configuration. Subclasses may change the request, the body, the parsing and what is taken over.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2JSON.h"
#include "tavit/async/Task.h"
#include "tavit/http/Request.h"

namespace tavit::addin::oauth2 {

// Extra request parameters; none and empty mean the same.
using OAuth2Params = std::optional<std::map<std::string, std::string>>;

class OAuth2;

class OAuth2DynReg {
  public:
    OAuth2DynReg() = default;
    virtual ~OAuth2DynReg() = default;

    // Added to the registration request after its own headers, so they may replace them.
    std::optional<std::map<std::string, std::string>> extraHeaders;
    bool allowRefreshTokens = true;

    // On the OAuth2 actor: the server's answer, also when its status is 400 or more (then nothing is
    // taken over); or the OAuth2Error the registration failed with.
    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> registerClient(std::shared_ptr<OAuth2> client);

    // noRegistrationURL when the client names no registration endpoint.
    virtual OAuth2Result<platform::http::Request> registrationRequest(OAuth2& client);
    virtual OAuth2JSON registrationBody(const OAuth2& client);
    virtual OAuth2Result<OAuth2JSON> parseRegistrationResponse(std::string_view data, const OAuth2& client);
    // Takes the issued id, secret and method into the configuration and stores the credentials.
    virtual void didRegisterWith(const OAuth2JSON& json, OAuth2& client);
};

}  // namespace tavit::addin::oauth2
