/*
 * Gathers the values for crash reporting from the initializer, the given DSN and the host's
 * bundle, and hands them to the crash reporter's set-up in a single call.
 */
#include "tavit/addin/core/AddinSentryOptions.h"

#include "tavit/addin/core/PowerPointBuildInfo.h"

namespace tavit::addin::core {

void configureAddinSentryOptions(common::crashreport::SentryInit& init,
                                 const config::AddinInitializer& initializer, const std::string& dsn,
                                 const common::environment::Bundle& mainBundle) {
    common::crashreport::AddinSentryValues values;
    values.dsn = dsn;
    values.envConfig = initializer.envConfig;
    values.instanceId = initializer.instanceId;
    values.buildInfo = initializer.buildInfo;
    // PowerPoint's version comes from the main bundle, not from the add-in's own build info.
    values.powerPointVersion = PowerPointBuildInfo(mainBundle).version;
    init.configureAddinSentryOptions(values);
}

}  // namespace tavit::addin::core
