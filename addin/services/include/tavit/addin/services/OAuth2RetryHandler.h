// The interceptor of the service API's authorised requests: signs every attempt with the client's current
// access token, and after a first 401 has the client obtain a new token (one authorization however many
// requests are refused meanwhile: they wait in the data loader's queue) and retries the request once.
// When the authorization fails, the requests that had started before it ended fail with their own refusal
// too, even those sent only afterwards: they start no authorization of their own.
// Both hooks make their decisions on the OAuth2 actor. What quotes an answer to a request it signed is
// blanked of the sign-in's secrets by redact().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2DataLoader.h"
#include "tavit/addin/services/AuthInterceptor.h"
#include "tavit/http/Interceptor.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::services {

class OAuth2RetryHandler : public AuthInterceptor {
  public:
    // Made on the OAuth2 actor, over a loader of the client without a host.
    explicit OAuth2RetryHandler(std::shared_ptr<oauth2::OAuth2> oauth2,
                                platform::log::Logger log = platform::log::Logger("OAuth2RetryHandler"));

    // Nothing reads it.
    std::optional<std::string> resourceUrl;
    const std::shared_ptr<oauth2::OAuth2DataLoader> loader;

    // Unsigned while the client has no access token (the service's 401 then gets one); fails with the
    // signing error when the token cannot sign.
    platform::async::Task<platform::http::Request> adapt(platform::http::Request request) override;
    // Retries only a first attempt refused with 401, after the authorization it waits for succeeded. An
    // attempt signed with a token that has been replaced since is retried at once: its refusal says
    // nothing about the new token.
    platform::async::Task<platform::http::RetryDecision> retry(platform::http::Request request,
                                                               platform::http::HttpError error,
                                                               int retryCount) override;

    // Every secret the sign-in's actor knows and every secret shape, blanked.
    std::string redact(std::string_view text) const override;

    // The last authorization that failed: the token it was to replace, and how many requests had started
    // when it ended.
    struct FailedAuthorization {
        std::optional<std::string> staleToken;
        std::uint64_t requestsStarted = 0;
    };

  private:
    static platform::async::Task<platform::http::Request> adaptOnActor(
        std::shared_ptr<oauth2::OAuth2DataLoader> loader, platform::http::Request request);
    static platform::async::Task<platform::http::RetryDecision> retryOnActor(
        std::shared_ptr<oauth2::OAuth2DataLoader> loader,
        std::shared_ptr<std::optional<FailedAuthorization>> lastFailure, platform::log::Logger log,
        platform::http::Request request, platform::http::HttpError error, int retryCount);

    const platform::log::Logger log_;
    // Touched on the OAuth2 actor only.
    const std::shared_ptr<std::optional<FailedAuthorization>> lastFailure_ =
        std::make_shared<std::optional<FailedAuthorization>>();
};

}  // namespace tavit::addin::services
