// The sign-in service's endpoints for the stand-in: the device authorization endpoint, the authorize page
// and the token endpoint (grants: device code, refresh token, token exchange ...) under a base path. Answers
// are scripted per endpoint and grant type: replies queue up and are used in order, the last one repeating;
// a function can answer instead. Without a script for a request, the routes' authority answers it as a
// conforming server would (serveAsAuthority(), SignInAuthority.h); without an authority it is refused.
// Like a conforming server, the token endpoint refuses every request that does not identify its client,
// scripted or not. Each request is kept with its decoded form.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInAuthority.h"

namespace tavit::standins::service {

// A form body's pairs in the order sent, names and values decoded ("+" is a blank).
using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs decodeForm(std::string_view body);

struct SignInRequest {
    RecordedRequest request;
    FormPairs form;

    // The first value of the field; empty when absent.
    std::string field(std::string_view name) const;
    std::vector<std::string> fields(std::string_view name) const;
    bool hasField(std::string_view name) const;
};

class SignInRoutes {
  public:
    static constexpr std::string_view kDeviceCodePath = "oauth2/device/code";
    static constexpr std::string_view kTokenPath = "oauth2/token";
    // Dynamic client registration (JSON bodies); refused with invalid_client_metadata until a reply is
    // queued.
    static constexpr std::string_view kRegistrationPath = "oauth2/register";
    // The authorize page (GET): a page that sends the browser on to the request's "redirect_uri" with the
    // issued code and the request's "state", as a user who signed in and consented. Under the second path
    // the user refuses: the redirect carries "error=access_denied" and the state.
    static constexpr std::string_view kAuthorizePath = "oauth2/authorize";
    static constexpr std::string_view kDeniedAuthorizePath = "oauth2/authorize/denied";

    using Answer = std::function<Reply(const SignInRequest&)>;

    // `basePath` starts and ends with "/".
    explicit SignInRoutes(std::string basePath = "/");

    // Routes the two endpoints of `server` to this object (which shares its state with the routes).
    void install(ServiceStandIn& server) const;

    void queueDeviceCode(Reply reply);
    // For the token endpoint requests whose "grant_type" is `grantType`.
    void queueToken(std::string grantType, Reply reply);
    void answerToken(std::string grantType, Answer answer);
    void queueRegistration(Reply reply);
    // From now on the authority answers what no script answers, also the authorize page; it knows the
    // clients `clientIds` (public ones) and those registered at the registration endpoint.
    SignInAuthority& serveAsAuthority(std::vector<std::string> clientIds = {},
                                      SignInAuthority::Options options = {});
    // The authority; serveAsAuthority() first.
    SignInAuthority& authority() const;
    // The code the authorize page issues; "stand-in-code" unless set.
    void issueAuthorizationCode(std::string code);
    // The authorize page also sets this cookie ("name=value; attributes"), as a sign-in page keeps its
    // session; none unless set.
    void setAuthorizeCookie(std::string cookie);

    std::vector<SignInRequest> requests() const;
    // The token requests of one grant type.
    std::vector<SignInRequest> tokenRequests(std::string_view grantType) const;
    // The registration requests (their `form` is empty: the body is JSON).
    std::vector<SignInRequest> registrationRequests() const;
    // The authorize page's requests; their `form` holds the decoded query.
    std::vector<SignInRequest> authorizeRequests() const;

    const std::string& basePath() const { return basePath_; }

    struct State;

  private:
    std::string basePath_;
    std::shared_ptr<State> state_;
};

}  // namespace tavit::standins::service
