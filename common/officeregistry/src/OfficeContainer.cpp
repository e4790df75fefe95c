/*
 * Derives the shared locations from two roots, the home folder and the Applications folder, by
 * joining fixed names in the constructor. shared() supplies the roots of the running process and
 * hands out one common instance.
 */
#include "tavit/common/officeregistry/OfficeContainer.h"

#include "tavit/common/logmeta/Component.h"
#include "tavit/system/Locations.h"

namespace tavit::common::officeregistry {

OfficeContainer::OfficeContainer(const std::filesystem::path& home,
                                 const std::filesystem::path& applications) {
    // The order of the assignments matters: groupContainer_ comes before addinFolder_, and that
    // before the files in it. An assignment moved above its base would join onto an empty path and
    // give a relative one.
    const std::filesystem::path library = home / "Library";
    groupContainer_ = library / "Group Containers" / "UBF8T346G9.Office";
    registrationDatabase_ = groupContainer_ / "MicrosoftRegistrationDB.reg";
    addinFolder_ = groupContainer_ / "User Content.localized" / "Add-Ins.localized" / "TavitAddin.localized";
    // OfficeRegistry's default constructor registers this path as the add-in's "Path".
    installedPpam_ = addinFolder_ / "TavitAddin.ppam";
    installedLibrary_ = addinFolder_ / "libTavitAddin.dylib";
    // The names the library looks for beside itself (kWebProcessExtensionsFolder, kWebProcessExtensionFile).
    installedWebExtensions_ = addinFolder_ / "WebExtensions";
    installedWebExtension_ = installedWebExtensions_ / "libTavitWebExtension.so";
    powerPointContainer_ = library / "Containers" / "com.microsoft.Powerpoint";
    stagedAddinUpdate_ =
        powerPointContainer_ / "Data" / "Library" / "Application Support" / "Tavit" / "StagedUpdate";
    addinLogsDirectory_ = powerPointContainer_ / "Data" / "Library" / "Logs" / "Tavit" / "TFM" /
                          std::string(logmeta::rawValue(logmeta::Component::addin));
    appLogsDirectory_ = library / "Logs" / "Tavit" / "TFM";
    installedApp_ = applications / "Tavit.app";
}

const OfficeContainer& OfficeContainer::shared() {
    // Initialised once, even when threads make the first call together.
    static const OfficeContainer container(platform::system::Locations::process().home(),
                                           platform::system::Locations::process().applications());
    return container;
}

}  // namespace tavit::common::officeregistry
