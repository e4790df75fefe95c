// A controller built for a test: a manual main loop with its virtual clock, a scope of the test's own,
// endpoints of the chosen environment, an HTTP session trusting them, and a settings store and wall clock
// of the test's own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/addin/core/Addin.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/settings/UserDefaults.h"
#include "tavit/system/Clocks.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::core::testing {

inline config::AddinInitializer testInitializer(common::environment::Environment environment) {
    return config::AddinInitializer{
        environment, std::nullopt, "6f1c2b9e-3d4a-4e5f-8a7b-1c2d3e4f5a6b",
        common::environment::AddinBuildInfo{3967, "1.14.1", std::string(64, 'a'), std::string(40, '0'),
                                            "release/v1.14.1", "release",
                                            common::environment::BuildConfiguration::release},
        common::logmeta::LogLevel::debug};
}

class AddinHarness {
  public:
    explicit AddinHarness(
        common::environment::Environment environment = common::environment::Environment::test,
        common::endpoints::ServiceEndpoints endpoints = common::endpoints::ServiceEndpoints::deployment())
        : environment_(environment), endpoints_(std::move(endpoints)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-addin-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    ~AddinHarness() {
        loop.close();
        scope.close();
        addin_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The controller's settings store: a file in the harness's own folder.
    platform::settings::UserDefaults defaults() const {
        return platform::settings::UserDefaults("com.tavit.addin.test",
                                                {folder_, platform::settings::ArgumentDomain{}});
    }

    // What a controller is made from; `customize` changes it before the controller is made.
    struct Parts {
        Addin::Required required;
        Addin::Optional optional;
    };

    Parts parts() {
        platform::http::SessionConfiguration configuration;
        configuration.trust = endpoints_.trust;
        Parts parts{
            Addin::Required{
                .main = loop,
                .scope = scope,
                .pool = loop,
                .clock = loop.clock(),
                .session = platform::http::Session(io_, std::move(configuration)),
                .workspace = workspace,
                .absoluteTime = [] { return 1000.25; },
                .mainBundle = common::environment::Bundle(std::filesystem::path{}),
                .systemInfo = platform::system::SystemInfo(platform::system::SystemInfoOverrides{
                    "arm64", platform::system::OperatingSystemVersion{15, 1, 0}, "en-US"}),
                .endpoints = endpoints_,
                .updatePaths = updates::AddinUpdatePaths::from(updates::AddinUpdaterLocations(
                    "/home/presenter/Library/Application Support",
                    "/home/presenter/Library/Group Containers/UBF8T346G9.Office/User Content.localized/"
                    "Add-Ins.localized/TavitAddin.localized")),
                .addinFolder = "/home/presenter/addin"},
            Addin::Optional{}};
        parts.optional.defaults = defaults();
        parts.optional.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'767'225'600));
        };
        if (customize)
            customize(parts);
        return parts;
    }

    Addin& addin() {
        if (!addin_) {
            Parts made = parts();
            addin_ = std::make_unique<Addin>(testInitializer(environment_), std::move(made.required),
                                             std::move(made.optional), viewUtils);
        }
        return *addin_;
    }

    // The sign-in feature over the test's HTTP thread, keychain and notification centre, on the main loop,
    // with the sign-in endpoints of the harness's endpoints.
    SignInFeature signIn(platform::http::IoThread& io, std::shared_ptr<platform::keychain::Keychain> keychain,
                         platform::notifications::NotificationCenter& notifications,
                         common::environment::Environment environment) {
        services::TavitOAuth2Context context{
            .main = loop, .notifications = notifications, .clocks = {clocks, signInActor.clock()}};
        context.environment = environment;
        context.signIn = endpoints_.signIn;
        context.serviceApi = endpoints_.serviceApi;
        context.keychain = std::move(keychain);
        context.workspace = std::make_shared<platform::workspace::RecordingWorkspace>();
        return SignInFeature{.actor = signInActor, .io = io, .context = std::move(context)};
    }

    // Destroys the controller, as the library's disconnection does; addin() makes a new one.
    void destroyAddin() { addin_.reset(); }

    // The harness's own folder, removed with it.
    const std::filesystem::path& folder() const { return folder_; }

    // Changes the parts before the controller is made.
    std::function<void(Parts&)> customize;
    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope{"test"};
    // The sign-in library's actor of the test's process.
    oauth2::OAuth2Actor signInActor;
    // The system's clocks, which the sign-in's clients read.
    const platform::system::Clocks clocks;
    // Where the download page opens.
    platform::workspace::RecordingWorkspace workspace;
    // PowerPoint's windows as the controller finds them: none unless a test adds some.
    platform::view::FakeWindowSource windows;
    views::NoAlertPresenter alerts;
    const views::PowerPointViewUtils viewUtils{windows, alerts};

  private:
    platform::http::IoThread io_;
    std::filesystem::path folder_;
    common::environment::Environment environment_;
    common::endpoints::ServiceEndpoints endpoints_;
    std::unique_ptr<Addin> addin_;
};

}  // namespace tavit::addin::core::testing
