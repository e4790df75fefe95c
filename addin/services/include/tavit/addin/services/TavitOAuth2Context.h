// What the add-in hands its OAuth2 clients when it makes them: the environment and the endpoints it
// chooses, the stores and the workspace, where notifications go and the add-in's telemetry client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Authorizer.h"
#include "tavit/addin/oauth2/OAuth2Requestable.h"
#include "tavit/async/Executor.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::services {

// Names of the notifications that announce a change of the sign-in.
inline constexpr std::string_view kAuthorizationSucceeded = "authorizationSucceeded";
inline constexpr std::string_view kAuthorizationFailed = "authorizationFailed";
inline constexpr std::string_view kAuthorizationDeleted = "authorizationDeleted";

// The scopes both add-in clients ask for.
inline constexpr std::string_view kTavitOAuth2Scope =
    "offline_access openid profile email system:scope:acquire";

// The "headers" setting of a client: the add-in's client headers.
common::JSONValue headersSetting(const std::map<std::string, std::string>& headers);

// The main loop, the notification center and the clocks are required, so that leaving one out does not
// compile; the rest is said beside each member.
struct TavitOAuth2Context {
    // Where the host is brought to the front.
    platform::async::Executor& main;
    // Where the clients announce a change of the sign-in.
    platform::notifications::NotificationCenter& notifications;
    // The wall clock the clients' tokens expire by and the clock their flows sleep on.
    oauth2::OAuth2Clocks clocks;
    common::environment::Environment environment = common::environment::Environment::production;
    common::endpoints::SignInBases signIn = {};
    common::endpoints::ServiceApiHosts serviceApi = {};
    std::shared_ptr<platform::keychain::Keychain> keychain = nullptr;
    std::shared_ptr<platform::workspace::Workspace> workspace = nullptr;
    // How the clients show an authorize page inside the application (the embedded window, its sheet and
    // the web authentication session); none: those ways fail and only the browser opens pages.
    std::optional<oauth2::OAuth2EmbeddedUI> embeddedUI = std::nullopt;
    // The HTTP session the clients' token requests use.
    std::optional<oauth2::OAuth2SessionConfiguration> session = std::nullopt;
    // The add-in's telemetry client when it has one, asked each time it is needed; none: no sign-in
    // telemetry.
    std::function<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient = {};
    // Brings the host application to the front; posted to `main`, never waited for. None: the host stays
    // where it is.
    std::function<void()> activateHost = {};
};

// Gives `client`'s authorizer the context's embedded UI, when it has one.
void applyEmbeddedUI(oauth2::OAuth2& client, const TavitOAuth2Context& context);

}  // namespace tavit::addin::services
