/*
 * Works out where the updater's files live and names the folders it stages in.
 * AddinUpdaterLocations derives each path from two roots, the Application Support folder and the
 * add-in folder; forProcess supplies the roots of the running process, and AddinUpdatePaths::from
 * picks out four of the results. Nothing here creates a folder or checks that one exists.
 */
#include "tavit/addin/updates/AddinUpdatePaths.h"

#include <algorithm>
#include <cctype>

#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/common/officeregistry/OfficeContainer.h"
#include "tavit/system/Locations.h"
#include "tavit/system/Uuid.h"

namespace tavit::addin::updates {

namespace fs = std::filesystem;

// Members are initialized in the order the class declares them, not in the order written here, so
// stagedUpdateDirectory_ must be declared before updaterFolder_, and lastKnownGoodState_ before
// lastKnownGoodLibrary_. With "/a" as applicationSupport, the staged directory is
// "/a/Tavit/StagedUpdate" and updaterFolder_ is "/a/Tavit".
AddinUpdaterLocations::AddinUpdaterLocations(const fs::path& applicationSupport, const fs::path& addinFolder)
    : stagedUpdateDirectory_(applicationSupport / "Tavit" / "StagedUpdate"),
      updaterFolder_(stagedUpdateDirectory_.parent_path()),
      installedLibrary_(addinFolder / std::string(kAddinLibraryFileName)),
      installedPpam_(addinFolder / kPpamFileName),
      lastKnownGoodState_(addinFolder / "LastKnownGoodState"),
      lastKnownGoodLibrary_(lastKnownGoodState_ / std::string(kAddinLibraryFileName)),
      interactionImagesCache_(addinFolder / "interaction-types-cache"),
      presenterViewImagesCache_(addinFolder / "presenter-view-cache") {}

AddinUpdaterLocations AddinUpdaterLocations::forProcess() {
    // The library runs inside PowerPoint, whose sandbox container is its home: its Application Support is
    // the container's.
    return AddinUpdaterLocations(platform::system::Locations::process().powerpoint_container_data() /
                                     "Library" / "Application Support",
                                 common::officeregistry::OfficeContainer::shared().addinFolderURL());
}

AddinUpdatePaths AddinUpdatePaths::from(const AddinUpdaterLocations& locations) {
    // The braces fill the fields by position, so this order must follow the declaration of
    // AddinUpdatePaths.
    return {locations.stagedUpdateDirectoryURL(), locations.installedLibraryURL(),
            locations.lastKnownGoodLibraryURL(), locations.installedPpamURL()};
}

std::string newUppercaseUUID() {
    std::string text = platform::system::RandomUuidText();
    // The unsigned char parameter matters, as std::toupper is undefined for negative values other
    // than EOF. Digits and hyphens pass unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Build 120 gives "TavitUpdater-r120-" and then a new UUID. Two calls for the same build give
// different folders, so the caller has to keep the returned path.
fs::path stagingWorkFolder(const fs::path& temporaryDirectory, std::int64_t build) {
    return temporaryDirectory / ("TavitUpdater-r" + std::to_string(build) + "-" + newUppercaseUUID());
}

}  // namespace tavit::addin::updates
