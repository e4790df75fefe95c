// The outcome of one request of the library, whatever happened: an HTTP answer, or status 499 with the
// error that kept the request from getting one. Callers find out by asking for the data or the JSON.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2JSON.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/http/Request.h"
#include "tavit/http/Response.h"

namespace tavit::addin::oauth2 {

class OAuth2Response {
  public:
    // The status of a request that got no HTTP answer.
    static constexpr int kNoAnswerStatus = 499;

    OAuth2Response(std::optional<std::string> data, platform::http::Request request,
                   platform::http::Response response, std::exception_ptr error)
        : data(std::move(data)),
          request(std::move(request)),
          response(std::move(response)),
          error(std::move(error)) {}
    virtual ~OAuth2Response() = default;

    // The body; fails with the request's error (requestCancelled for a cancelled load, nsError for one of
    // another origin), unauthorizedClient on 401 (with the server's description, redacted), forbidden on 403,
    // noDataInResponse for an empty body. A body of any other status is returned.
    virtual OAuth2Result<std::string> responseData() const;
    // responseData() parsed as JSON; an answer that is JSON but no object fails with jsonParserError, one
    // that is no JSON with nsError carrying the parser's error.
    virtual OAuth2Result<OAuth2JSON> responseJSON() const;

    std::optional<std::string> data;
    platform::http::Request request;
    platform::http::Response response;
    std::exception_ptr error;
    // The secrets the client knew when the answer came (perform sets them): a server's text that an error
    // carries is blanked of them, and of the shapes secrets take.
    std::shared_ptr<const OAuth2SecretMatcher> knownSecrets;
    // The secrets the request carried, held while the answer is read (perform sets them): what the server
    // says of them is blanked however much else was sent or received meanwhile.
    std::shared_ptr<const std::vector<OAuth2Secrets::Held>> sentSecrets;
};

}  // namespace tavit::addin::oauth2
