/*
 * Gives access to the text an installation state carries, which is a version or a failure
 * depending on the case, and prints the state.
 */
#include "tavit/app/utils/InstallationState.h"

namespace tavit::app::utils {

namespace {
// The accessors return references, so they need an object that outlives the call when the state
// has no such text.
const std::string kNone;
}

const std::string& InstallationState::installedVersion() const {
    // The same text_ holds a failure in the damaged case, so the case must be tested before it is
    // handed out as a version.
    return case_ == Case::newerVersionInstalled || case_ == Case::olderVersionInstalled ? text_ : kNone;
}

const std::string& InstallationState::failure() const {
    return case_ == Case::damagedInstallation ? text_ : kNone;
}

std::string InstallationState::description() const {
    const auto labelled = [this](const char* name, const char* label) {
        return std::string(name) + "(" + label + ": \"" + text_ + "\")";
    };
    switch (case_) {
        case Case::newerVersionInstalled:
            return labelled("newerVersionInstalled", "installedVersion");
        case Case::olderVersionInstalled:
            return labelled("olderVersionInstalled", "installedVersion");
        case Case::damagedInstallation:
            return labelled("damagedInstallation", "failure");
        case Case::notInstalled:
            return "notInstalled";
        case Case::correctVersionInstalled:
            return "correctVersionInstalled";
    }
    // Reached only for a value outside the listed cases.
    return {};
}

}  // namespace tavit::app::utils
