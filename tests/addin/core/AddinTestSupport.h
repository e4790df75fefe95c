// A controller built for a test: a manual main loop with its virtual clock, a scope of the test's own,
// and endpoints of the chosen environment.
#pragma once

#include <memory>
#include <string>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/addin/core/Addin.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"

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
        : environment_(environment), endpoints_(std::move(endpoints)) {}
    ~AddinHarness() {
        loop.close();
        scope.close();
    }

    Addin::Services services() {
        Addin::Services services;
        services.main = &loop;
        services.scope = &scope;
        services.clock = &loop.clock();
        services.absoluteTime = [] { return 1000.25; };
        services.systemInfo = platform::system::SystemInfo(platform::system::SystemInfoOverrides{
            "arm64", platform::system::OperatingSystemVersion{15, 1, 0}, "en-US"});
        services.endpoints = endpoints_;
        services.updatePaths = updates::AddinUpdatePaths::from(updates::AddinUpdaterLocations(
            "/home/presenter/Library/Application Support",
            "/home/presenter/Library/Group Containers/UBF8T346G9.Office/User Content.localized/"
            "Add-Ins.localized/TavitAddin.localized"));
        services.addinFolder = "/home/presenter/addin";
        return services;
    }

    Addin& addin() {
        if (!addin_)
            addin_ = std::make_unique<Addin>(testInitializer(environment_), services());
        return *addin_;
    }

    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope{"test"};

  private:
    common::environment::Environment environment_;
    common::endpoints::ServiceEndpoints endpoints_;
    std::unique_ptr<Addin> addin_;
};

}  // namespace tavit::addin::core::testing
