// tavit-store-signin: leaves a sign-in in the user's keychain as the add-in keeps one after a user signed
// in, so that a host started next restores it at its connection. The tokens are made up: the service
// stand-in's routes accept any bearer token (but the event's under --event-tokens), and the identity token
// is unsigned, as the add-in reads only its claims. The stand-in's sign-in would refuse them: sessions
// that refresh or exchange tokens sign in on the device instead (with-stand-ins --sign-in).
//
//   tavit-store-signin --environment NAME --user ID [--cluster ID]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/system/Clocks.h"
#include "tavit/workspace/Workspace.h"

namespace {

std::string base64url(const std::string& text) {
    std::string encoded =
        tavit::platform::base64::encode(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(std::find(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

// Ids are the caller's own words, written into JSON: only characters that need no escaping are taken.
bool plainId(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

int usage() {
    std::fprintf(stderr, "usage: tavit-store-signin --environment NAME --user ID [--cluster ID]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace env = tavit::common::environment;
    std::string environmentName;
    std::string user;
    std::string cluster;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--environment")
            environmentName = argv[i + 1];
        else if (option == "--user")
            user = argv[i + 1];
        else if (option == "--cluster")
            cluster = argv[i + 1];
        else
            return usage();
    }
    const std::optional<env::Environment> environment = env::environmentFromRawValue(environmentName);
    if (argc % 2 == 0 || !environment || !plainId(user) || (!cluster.empty() && !plainId(cluster)))
        return usage();

    // Nothing is posted to the main loop or heard from the notifications: both stay this program's own.
    tavit::platform::async::ManualMainLoop main;
    tavit::platform::notifications::NotificationCenter notifications;
    tavit::addin::oauth2::OAuth2Actor actor;
    tavit::addin::services::TavitOAuth2Context context{
        .main = main,
        .notifications = notifications,
        .clocks = {tavit::platform::system::Clocks::real(), actor.clock()}};
    context.environment = *environment;
    context.keychain =
        tavit::platform::keychain::Keychain::standard(tavit::platform::log::Logger("Keychain"));
    if (context.keychain->name() == "memory") {
        std::fprintf(stderr, "tavit-store-signin: no Secret Service answers; nothing would be kept\n");
        return 1;
    }
    context.workspace = std::make_shared<tavit::platform::workspace::RecordingWorkspace>();
    auto client = tavit::addin::services::TavitForMacOAuth2Client::make(actor, {}, context);
    std::string claims =
        R"({"sub":")" + user + R"(","email":")" + user + R"(@example.com","name":"Stand-in Presenter")";
    if (!cluster.empty())
        claims += R"(,"cluster_id":")" + cluster + "\"";
    claims += "}";
    client->clientConfig.refreshToken = "stand-in-refresh-token";
    client->clientConfig.accessToken = "stand-in-access-token";
    client->clientConfig.idToken = base64url(R"({"alg":"none"})") + "." + base64url(claims) + ".";
    client->storeTokensToKeychain();
    std::printf("stored the sign-in of %s%s%s\n", user.c_str(), cluster.empty() ? "" : " in cluster ",
                cluster.c_str());
    return 0;
}
