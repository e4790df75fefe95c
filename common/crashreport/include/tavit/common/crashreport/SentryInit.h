// The crash reporter's options of a process, filled once before the client starts: where reports go,
// the environment, sampling, what is tracked, which hosts are the service's own, and the initial scope.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tavit/common/crashreport/SentryFilters.h"
#include "tavit/common/environment/AddinBuildInfo.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/crash/Options.h"

namespace tavit::common::crashreport {

// What the add-in's set-up takes from the add-in: its initializer's values, its DSN (the deployment's,
// or the stand-in's in tests) and PowerPoint's version text, read once by the caller.
struct AddinSentryValues {
    std::string dsn;
    environment::Environment envConfig = environment::Environment::production;
    std::string instanceId;
    environment::AddinBuildInfo buildInfo;
    std::string powerPointVersion;
};

class SentryInit {
  public:
    platform::crash::Options options;
    SentryFilters filters;
    // Where the machine architecture comes from; nullopt when the system cannot tell.
    std::function<std::optional<std::string>()> machineArchitecture;

    SentryInit();

    // Fills the options: DSN, environment name, sampling, tracking, own domains, breadcrumb filter and an
    // initial scope with "instance_id" and "os_arch".
    void configure(const std::string& dsn, environment::Environment environment,
                   const std::string& instanceId);

    // The add-in's options: configure() with its values, then release, distribution and the initial scope
    // with PowerPoint's version and the architecture.
    void configureAddinSentryOptions(const AddinSentryValues& values);

  private:
    std::string architectureOrUnknown() const;
};

}  // namespace tavit::common::crashreport
