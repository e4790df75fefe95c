// The device authorization grant (RFC 8628): start() asks for a device code and a user code, opens the
// verification page in the browser when asked to, returns the codes at once and polls the token endpoint
// in the background until the user has approved the device or the server ends the attempt. The attempt
// ends in didAuthorize or didFail. The device code lives only in the polling task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2.h"

namespace tavit::addin::oauth2 {

struct DeviceAuthorization {
    std::string userCode;
    platform::url::Url verificationUrl;
    std::optional<platform::url::Url> verificationUrlComplete;
    std::int64_t expiresIn = 0;
};

class OAuth2DeviceGrant : public OAuth2 {
  public:
    // The polling interval when the server names none.
    static constexpr double kDefaultInterval = 5;

    using OAuth2::OAuth2;

    std::string grantType() const override;
    std::optional<std::string> responseType() const override { return std::string(); }

    virtual OAuth2Result<OAuth2AuthRequest> deviceAccessTokenRequest(const std::string& deviceCode);
    virtual OAuth2Result<OAuth2AuthRequest> deviceAuthorizationRequest(const OAuth2Params& params);
    virtual OAuth2Result<OAuth2JSON> parseDeviceAuthorizationResponse(std::string_view data);
    OAuth2Result<OAuth2JSON> parseDeviceAuthorizationResponse(const OAuth2JSON& params);

    // The codes; the poll runs on after it returns (the client must be owned by a std::shared_ptr).
    virtual platform::async::Task<OAuth2Result<DeviceAuthorization>> start(bool useNonTextualTransmission,
                                                                           OAuth2Params params);

  protected:
    // On the main thread, once per attempt that start() began, after its didAuthorize or didFail: where a
    // subclass reacts to a finished sign-in, as opposed to any other end of an authorization (a refresh).
    virtual void deviceAuthorizationDidEnd(const OAuth2Result<OAuth2JSON>& /*outcome*/) {}

    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> authorizeDevice(OAuth2Params params);
    // Polls until a token answer or an error other than authorization_pending and slow_down.
    virtual platform::async::Task<OAuth2Result<OAuth2JSON>> getDeviceAccessToken(std::string deviceCode,
                                                                                 double interval);

  private:
    // One request of the poll.
    platform::async::Task<OAuth2Result<OAuth2JSON>> requestDeviceAccessToken(const std::string& deviceCode);
    platform::async::Task<OAuth2Result<DeviceAuthorization>> startAttempt(bool useNonTextualTransmission,
                                                                          OAuth2Params params);
    static platform::async::Task<void> poll(std::shared_ptr<OAuth2DeviceGrant> self, std::string deviceCode,
                                            double interval);
};

// "5.0", "10.0", "2.5": the shortest decimal form with at least one fractional digit.
std::string intervalText(double seconds);

}  // namespace tavit::addin::oauth2
