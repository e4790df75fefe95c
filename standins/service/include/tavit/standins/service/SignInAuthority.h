// The sign-in service's own answers, as a standards-following authorization server gives them, for the
// stand-in's sign-in endpoints when no answer is scripted: clients it knows (and clients registered at its
// registration endpoint), device authorizations (RFC 8628) that a test approves or denies in the user's
// place, authorization codes bound to their client, redirect and PKCE challenge, refresh tokens that
// rotate on every use, with the whole family (and the families exchanged from it) revoked when a
// rotated one comes back (RFC 9700, 4.14.2), and the RFC 8693 exchange of a refresh token for one of
// another client. Every token request must identify its client ("client_id" or HTTP Basic); every refusal
// carries "error" and "error_description" (RFC 6749, 5.2). Thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavit/standins/service/ServiceStandIn.h"

namespace tavit::standins::service {

struct SignInRequest;

class SignInAuthority {
  public:
    struct Options {
        std::chrono::seconds accessTokenLifetime{3600};
        std::chrono::seconds deviceCodeLifetime{600};
        // The polling interval the device authorization answer names.
        int interval = 1;
        // The verification page's address, without the user code.
        std::string verificationUri = "https://signin.invalid/device";
    };

    SignInAuthority();
    explicit SignInAuthority(Options options);

    // A client the server knows: public without a secret, confidential with one.
    void addClient(std::string clientId, std::optional<std::string> secret = std::nullopt);
    bool knowsClient(std::string_view clientId) const;

    // The user signs in on the verification page and approves (or refuses) the device with `userCode`.
    // The ID token the grant then issues names `subject`, with these extra string claims.
    bool approveDevice(std::string_view userCode, std::string subject,
                       std::map<std::string, std::string> claims = {});
    bool denyDevice(std::string_view userCode);

    // The user that the authorize page signs in (for the code grant); "user-1" unless set.
    void setAuthorizeSubject(std::string subject);

    // Answers of the endpoints.
    Reply deviceAuthorization(const SignInRequest& request);
    Reply token(const SignInRequest& request);
    // The authorize page's decision: the query to add to the redirect ("code=..." or an error), or a
    // refusal to show instead of redirecting (unknown client, redirect not registered).
    std::variant<std::string, Reply> authorize(const SignInRequest& request);
    Reply registration(const SignInRequest& request, std::string_view registrationUri);

    // Whether `accessToken` is live and was issued for `resource` (any resource when empty).
    bool accessTokenGrants(std::string_view accessToken, std::string_view resource = {}) const;
    // The resources an access token was issued for; none for an unknown token.
    std::optional<std::vector<std::string>> accessTokenResources(std::string_view accessToken) const;
    // The client a live refresh token belongs to; none when unknown, rotated or revoked.
    std::optional<std::string> liveRefreshTokenClient(std::string_view refreshToken) const;
    // How many token families were revoked because a rotated refresh token came back.
    int revokedFamilies() const;
    // Every credential the server issued (tokens, codes, registration access tokens), for tests that
    // check that none reaches a log.
    std::vector<std::string> issuedSecrets() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// The client a token request identifies: the HTTP Basic credentials when present (id and secret
// form-decoded), else the form's "client_id" (and "client_secret"). None when it names no client.
struct ClientIdentification {
    std::string clientId;
    std::optional<std::string> secret;
};
std::optional<ClientIdentification> identifiedClient(const SignInRequest& request);

// An OAuth error answer (RFC 6749, 5.2) with its description.
Reply oauthError(std::string_view error, std::string_view description, int status = 400);

}  // namespace tavit::standins::service
