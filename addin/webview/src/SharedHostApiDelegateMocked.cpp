#include "tavit/addin/webview/SharedHostApiDelegateMocked.h"

#include "tavit/config/Deployment.h"

namespace tavit::addin::webview {

StartDeviceAuthorizationResponse SharedHostApiDelegateMocked::cannedDeviceAuthorization() {
    return StartDeviceAuthorizationResponse{"123456789", 10,
                                            "https://" + std::string(config::kPublicWebHost)};
}

// The host API calls its delegate on the main loop already, so the answers stay where they are called.
platform::async::Task<std::optional<std::string>> SharedHostApiDelegateMocked::cannedRefreshToken() {
    co_return std::nullopt;
}

}  // namespace tavit::addin::webview
