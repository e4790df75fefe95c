#include "tavit/addin/updates/AddinUpdatePaths.h"

#include <cstdlib>

namespace tavit::addin::updates {

AddinUpdatePaths AddinUpdatePaths::forHome(const std::filesystem::path& home) {
    const std::filesystem::path addinFolder = home / "Library/Group Containers/UBF8T346G9.Office" /
                                              "User Content.localized/Add-Ins.localized/TavitAddin.localized";
    const std::filesystem::path updates = home / "Library/Application Support/Tavit/AddinUpdates";
    return AddinUpdatePaths{updates / "Staged", addinFolder / "libTavitAddin.dylib",
                            updates / "LastKnownGood" / "libTavitAddin.dylib",
                            addinFolder / "TavitAddin.ppam"};
}

const AddinUpdatePaths& AddinUpdatePaths::shared() {
    static const AddinUpdatePaths paths = [] {
        const char* home = std::getenv("HOME");
        return forHome(home && *home ? home : "/");
    }();
    return paths;
}

}  // namespace tavit::addin::updates
