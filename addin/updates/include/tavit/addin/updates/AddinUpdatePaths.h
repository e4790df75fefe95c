// Where the updater keeps a staged update and where the installed add-in lies: one value per process.
#pragma once

#include <filesystem>

namespace tavit::addin::updates {

struct AddinUpdatePaths {
    // The folder holding a downloaded, checked update until it is installed.
    std::filesystem::path stagedDirectory;
    std::filesystem::path installedLibrary;
    std::filesystem::path lastKnownGoodLibrary;
    std::filesystem::path installedPpam;

    // The paths under a user's home: the staged update under Application Support, the installed files in
    // Office's add-in folder.
    static AddinUpdatePaths forHome(const std::filesystem::path& home);
    // forHome() of the running user, computed once.
    static const AddinUpdatePaths& shared();
};

}  // namespace tavit::addin::updates
