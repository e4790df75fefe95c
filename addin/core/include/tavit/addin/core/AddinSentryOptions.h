// The add-in's crash-report options: the shared set-up filled from the add-in's initializer, its DSN and
// the version of the PowerPoint that hosts it.
#pragma once

#include <string>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/common/crashreport/SentryInit.h"
#include "tavit/common/environment/Bundle.h"

namespace tavit::addin::core {

// `mainBundle` is the process's main bundle, PowerPoint's; its version is read once, here.
void configureAddinSentryOptions(common::crashreport::SentryInit& init,
                                 const config::AddinInitializer& initializer, const std::string& dsn,
                                 const common::environment::Bundle& mainBundle);

}  // namespace tavit::addin::core
