/*
 * Pins the exact paths OfficeContainer derives from a home folder and an applications folder,
 * comparing them as strings, so that a changed folder name or a misplaced level shows up at once.
 */
#include "tavit/common/officeregistry/OfficeContainer.h"

#include <gtest/gtest.h>

namespace tavit::common::officeregistry {
namespace {

TEST(OfficeContainer, PlacesEveryLocationUnderTheGivenRoots) {
    // Just the installed app lies under the second root. The add-in's logs sit inside PowerPoint's
    // container, whereas the app's own are under the home folder's Library.
    const OfficeContainer container("/home/u", "/sys/Applications");
    const std::string group = "/home/u/Library/Group Containers/UBF8T346G9.Office";
    const std::string addin = group + "/User Content.localized/Add-Ins.localized/TavitAddin.localized";
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {container.groupContainerURL(), group},
        {container.registrationDatabaseURL(), group + "/MicrosoftRegistrationDB.reg"},
        {container.addinFolderURL(), addin},
        {container.installedPpamURL(), addin + "/TavitAddin.ppam"},
        {container.installedLibraryURL(), addin + "/libTavitAddin.dylib"},
        {container.powerPointContainerURL(), "/home/u/Library/Containers/com.microsoft.Powerpoint"},
        {container.addinLogsDirectoryURL(),
         "/home/u/Library/Containers/com.microsoft.Powerpoint/Data/Library/Logs/Tavit/TFM/powerpoint-addin"},
        {container.appLogsDirectoryURL(), "/home/u/Library/Logs/Tavit/TFM"},
        {container.installedAppURL(), "/sys/Applications/Tavit.app"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual.string(), expected);
    }
}

}  // namespace
}  // namespace tavit::common::officeregistry
