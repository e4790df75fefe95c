#include "tavit/addin/oauth2/OAuth2Authorizer.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"

namespace tavit::addin::oauth2 {

void OAuth2Authorizer::openAuthorizeURLInBrowser(const platform::url::Url& url) {
    if (!workspace_ || !workspace_->open_url(url)) {
        throw OAuth2Error::of(OAuth2Error::Case::unableToOpenAuthorizeURL);
    }
}

platform::async::Task<void> OAuth2Authorizer::authorizeEmbedded(OAuth2AuthConfig, platform::url::Url) {
    co_await platform::async::switch_to(OAuth2Actor::shared().executor());
    throw OAuth2Error::invalidAuthorizationConfiguration("Embedded authorization is not available");
}

}  // namespace tavit::addin::oauth2
