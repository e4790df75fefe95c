// The presenter's sign-in for the whole process: a device authorization grant started by a web app,
// tokens kept in the keychain and restored at start, refresh tokens handed to other clients (its own, or
// one exchanged for the asking client's identifier), and a notification for every change of the sign-in.
// Sign-in side effects (the success notification, the host brought to the front, the Login event) follow
// only the end of a device authorization, never a silent refresh.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2DeviceGrant.h"
#include "tavit/addin/services/TavitOAuth2Context.h"
#include "tavit/addin/services/TavitUserDetails.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::services {

class TavitForMacOAuth2Client : public oauth2::OAuth2DeviceGrant {
  public:
    static constexpr std::string_view kClientId = "5e0f8b21-c4d7-4a39-8e6b-2f9a0d3c7e18";
    static constexpr std::string_view kCallbackPath = "/tavit-for-mac/oauth2callback";

    // `actor` runs the client's work and outlives it.
    static std::shared_ptr<TavitForMacOAuth2Client> make(oauth2::OAuth2Actor& actor,
                                                         std::map<std::string, std::string> headers,
                                                         TavitOAuth2Context context);

    // Use make(): the client must be shared, for its background work.
    TavitForMacOAuth2Client(oauth2::OAuth2Actor& actor, std::map<std::string, std::string> headers,
                            TavitOAuth2Context context);

    std::string keychainServiceName() const override;
    // Returns at once: the tokens are forgotten on the OAuth2 actor (at once when called there), which
    // then posts "authorizationDeleted".
    void forgetTokens() override;

    platform::async::Task<void> loadStored();
    platform::async::Task<oauth2::DeviceAuthorization> startAuthorization(bool isSignup);
    platform::async::Task<std::optional<std::string>> getRefreshToken(std::optional<std::string> forClient,
                                                                      std::string traceId);

    // A refresh or an exchange that the server answers with invalid_grant (the sign-in was revoked, or its
    // token family after a rotated refresh token came back) ends the sign-in: a warning, the tokens
    // forgotten in memory and in the keychain, "authorizationDeleted". The error is returned all the same.
    platform::async::Task<oauth2::OAuth2Result<oauth2::OAuth2JSON>> doRefreshToken(
        oauth2::OAuth2Params params) override;
    platform::async::Task<oauth2::OAuth2Result<std::string>> doExchangeRefreshToken(
        std::string audienceClientId, std::string traceId, oauth2::OAuth2Params params) override;

    // This client signs in only through a device authorization that the user starts: an authorize that
    // can neither keep nor refresh a token fails instead of opening a page.
    platform::async::Task<oauth2::OAuth2Result<std::optional<oauth2::OAuth2JSON>>> doAuthorize(
        oauth2::OAuth2Params params) override;

    // On the OAuth2 actor.
    const std::optional<TavitUserDetails>& authorizedUser() const { return authorizedUser_; }
    // The signed-in user's cluster id, as last set on the actor; any thread (the slide show reads it on
    // the main thread, inside PowerPoint's call).
    std::optional<std::string> authorizedClusterId() const;

    void afterAuthorizeOrFailHandler(const oauth2::OAuth2Result<oauth2::OAuth2JSON>& outcome);

  protected:
    void deviceAuthorizationDidEnd(const oauth2::OAuth2Result<oauth2::OAuth2JSON>& outcome) override;

  private:
    static platform::async::Task<void> forgetOnActor(std::shared_ptr<TavitForMacOAuth2Client> self);
    // After a failed refresh or exchange: signs out when the server answered invalid_grant.
    void signOutAfterInvalidGrant(const oauth2::OAuth2Error& error, std::string_view traceText,
                                  const platform::log::LogSite& where);
    void forgetNow();
    void postSucceeded();
    void setTelemetryUser(const std::optional<std::string>& userUuid) const;
    // Copies the cluster id of `authorizedUser_` for the other threads; after every change of it.
    void publishAuthorizedUser();
    // The user the ID token names (none when it cannot be decoded), published and logged with `logPrefix`.
    void adoptIdToken(const std::string& idToken, std::string_view logPrefix,
                      const platform::log::LogSite& where);

    const platform::log::Logger log_{"TavitForMacOAuth2Client"};
    const TavitOAuth2Context context_;
    std::optional<TavitUserDetails> authorizedUser_;
    mutable std::mutex publishedMutex_;
    std::optional<std::string> publishedClusterId_;
};

// The settings of the device-grant client in `environment`.
oauth2::OAuth2JSON tavitForMacSettings(const std::map<std::string, std::string>& headers,
                                       const common::endpoints::SignInBases& signIn,
                                       common::environment::Environment environment);

}  // namespace tavit::addin::services
