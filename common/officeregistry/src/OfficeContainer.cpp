#include "tavit/common/officeregistry/OfficeContainer.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "tavit/common/logmeta/Component.h"

namespace tavit::common::officeregistry {

namespace {

std::filesystem::path processHome() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

}  // namespace

OfficeContainer::OfficeContainer(const std::filesystem::path& home,
                                 const std::filesystem::path& applications) {
    const std::filesystem::path library = home / "Library";
    groupContainer_ = library / "Group Containers" / "UBF8T346G9.Office";
    registrationDatabase_ = groupContainer_ / "MicrosoftRegistrationDB.reg";
    addinFolder_ = groupContainer_ / "User Content.localized" / "Add-Ins.localized" / "TavitAddin.localized";
    installedPpam_ = addinFolder_ / "TavitAddin.ppam";
    installedLibrary_ = addinFolder_ / "libTavitAddin.dylib";
    powerPointContainer_ = library / "Containers" / "com.microsoft.Powerpoint";
    addinLogsDirectory_ = powerPointContainer_ / "Data" / "Library" / "Logs" / "Tavit" / "TFM" /
                          std::string(logmeta::rawValue(logmeta::Component::addin));
    appLogsDirectory_ = library / "Logs" / "Tavit" / "TFM";
    installedApp_ = applications / "Tavit.app";
}

const OfficeContainer& OfficeContainer::shared() {
    static const OfficeContainer container(processHome(), "/Applications");
    return container;
}

}  // namespace tavit::common::officeregistry
