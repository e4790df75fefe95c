// One OAuth2 client per open presentation, its access tokens scoped to the presentation's event. It never
// signs anybody in and keeps its tokens in memory only: without a refresh token it asks its delegate (the
// presentation's context), which exchanges the device-grant client's refresh token for one issued to this
// client. A refresh refused with an error status whose body still reads as a token answer is retried once
// with a fresh token from the delegate.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/services/TavitOAuth2Context.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::services {

class TavitPowerPointAddinOAuth2ClientDelegate {
  public:
    virtual ~TavitPowerPointAddinOAuth2ClientDelegate() = default;
    // The refresh token issued to `clientId`, or the OAuth2Error the request for it failed with.
    virtual platform::async::Task<oauth2::OAuth2Result<std::string>> didRequestRefreshToken(
        std::string clientId) = 0;
};

// What the tokens are scoped to (RFC 8707 resource indicators).
struct OAuth2Resource {
    enum class Kind { account, event };
    Kind kind;
    std::string identifier;

    static OAuth2Resource account(std::string id) { return {Kind::account, std::move(id)}; }
    static OAuth2Resource event(std::string id) { return {Kind::event, std::move(id)}; }

    // The service API base of `environment` (production, or staging for every other) followed by
    // "accounts/" or "events/" and the identifier.
    std::string url(common::environment::Environment environment,
                    const common::endpoints::ServiceApiHosts& hosts) const;
};

class TavitPowerPointAddinOAuth2Client : public oauth2::OAuth2 {
  public:
    static constexpr std::string_view kClientId = "3a7d2e90-6b1c-4f5e-9d08-7e2c4a1b6f53";

    // `actor` runs the client's work and outlives it.
    static std::shared_ptr<TavitPowerPointAddinOAuth2Client> make(oauth2::OAuth2Actor& actor,
                                                                  std::map<std::string, std::string> headers,
                                                                  TavitOAuth2Context context);
    TavitPowerPointAddinOAuth2Client(oauth2::OAuth2Actor& actor, std::map<std::string, std::string> headers,
                                     TavitOAuth2Context context);

    std::weak_ptr<TavitPowerPointAddinOAuth2ClientDelegate> delegate;

    // On the OAuth2 actor. Drops the access token, so that the next request refreshes for the new resource.
    void updateResource(const std::optional<OAuth2Resource>& resource);

    platform::async::Task<oauth2::OAuth2Result<oauth2::OAuth2JSON>> doRefreshToken(
        oauth2::OAuth2Params params) override;
    platform::async::Task<oauth2::OAuth2Result<oauth2::OAuth2JSON>> doRefreshToken(
        oauth2::OAuth2Params params, bool retry);

  private:
    const platform::log::Logger log_{"TavitPowerPointAddinOAuth2Client"};
    const TavitOAuth2Context context_;
};

}  // namespace tavit::addin::services
