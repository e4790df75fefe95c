// What an update of the add-in, run by the library inside PowerPoint, can leave behind when PowerPoint is
// stopped during it: a transaction folder (or a finished one not yet removed) in the add-in folder, and the
// staged update in PowerPoint's container. The library finishes or undoes such an installation at its next
// start from what it finds; the app's installation, repair and uninstallation are the last word on the add-in
// folder, so they remove both, and a repair is never undone by that next start.
#pragma once

#include <filesystem>
#include <vector>

#include "tavit/files/FileManager.h"

namespace tavit::app::utils {

// The transaction folders, finished or not, in `addinFolder`, whatever each is (a link is listed as itself);
// sorted. Nothing when the folder cannot be read.
std::vector<std::filesystem::path> addinUpdateLeftovers(const std::filesystem::path& addinFolder);

// Removes each of them and the staged update, never following a link (a link is removed, not what it leads
// to). Stops at the first removal that fails and gives back its error.
platform::files::FileResult<void> removeAddinUpdateLeftovers(const std::filesystem::path& addinFolder,
                                                             const std::filesystem::path& stagedUpdate,
                                                             platform::files::FileManager& fileManager);

}  // namespace tavit::app::utils
