/*
 * Builds the errors of the installation check, each with a kind, a path, a reason and a finished
 * English description. The three read failures take path and reason from the caller, while the two
 * about PowerPoint itself leave both empty and carry a fixed sentence.
 */
#include "tavit/app/utils/CheckInstallationError.h"

namespace tavit::app::utils {

CheckInstallationError CheckInstallationError::unableToReadDylibVersion(std::string path,
                                                                        std::string reason) {
    // Composed before the return because a braced list is evaluated left to right: text built
    // after the two moves would read moved-from strings. The full stop is added here, so a reason
    // of "no stamp" ends the text with "Reason: no stamp."
    const std::string description = "Unable to read the version of the add-in dynamic library file at " +
                                    path + ". Reason: " + reason + ".";
    return {Kind::unableToReadDylibVersion, std::move(path), std::move(reason), description};
}

CheckInstallationError CheckInstallationError::unableToReadPpamCodeIdentity(std::string path,
                                                                            std::string reason) {
    const std::string description =
        "Unable to read the code identity of the add-in PowerPoint macro-enabled file at " + path +
        ". Reason: " + reason + ".";
    return {Kind::unableToReadPpamCodeIdentity, std::move(path), std::move(reason), description};
}

CheckInstallationError CheckInstallationError::unableToReadWebExtension(std::string path,
                                                                        std::string reason) {
    const std::string description = "Unable to read the web extension of the add-in dynamic library at " +
                                    path + ". Reason: " + reason + ".";
    return {Kind::unableToReadWebExtension, std::move(path), std::move(reason), description};
}

CheckInstallationError CheckInstallationError::permissionDeniedToPowerpointContainer() {
    return {Kind::permissionDeniedToPowerpointContainer,
            {},
            {},
            "Unable to access the PowerPoint container: Permission denied."};
}

CheckInstallationError CheckInstallationError::powerpointNotInstalledOrNeverLaunched() {
    return {Kind::powerpointNotInstalledOrNeverLaunched,
            {},
            {},
            "PowerPoint is not installed or was never launched."};
}

}  // namespace tavit::app::utils
