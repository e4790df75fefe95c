/*
 * Takes the version and build of the PowerPoint app from its bundle once, at construction; a
 * missing or unparsable build ends in a logged warning.
 */
#include "tavit/addin/core/PowerPointBuildInfo.h"

#include "tavit/addin/models/PowerPointVersion.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::core {

PowerPointBuildInfo::PowerPointBuildInfo(const common::environment::Bundle& bundle)
    : log("PowerPointBuildInfo"), version(bundle.shortVersionString().value_or("0.0.0")) {
    const auto bundleVersion = bundle.buildVersion();
    if (!bundleVersion) {
        log.warning("Unable to read the bundle version from the PowerPoint app's bundle information.");
        return;
    }
    const auto parsed = models::parsePowerPointVersion(*bundleVersion);
    if (!parsed) {
        log.warning("Unable to parse the PowerPoint app's bundle version string '" +
                    platform::text::quote(*bundleVersion) + "'.");
        return;
    }
    // Reached only when the bundle version was present and parsed; both early returns leave build
    // unassigned here.
    build = parsed->patch;
}

}  // namespace tavit::addin::core
