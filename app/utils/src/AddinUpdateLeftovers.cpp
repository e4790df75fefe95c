/*
 * Finds and deletes what an add-in update can leave behind: entries of the add-in folder whose
 * names start with one of two prefixes, plus a staged update named by its own path. The removal
 * takes its list from the search, adds the staged path last and stops at the first deletion that
 * fails.
 */
#include "tavit/app/utils/AddinUpdateLeftovers.h"

#include <algorithm>
#include <system_error>

#include "tavit/common/officeregistry/OfficeContainer.h"

namespace tavit::app::utils {

namespace fs = std::filesystem;
using common::officeregistry::kAddinUpdateFinishedPrefix;
using common::officeregistry::kAddinUpdateTransactionPrefix;

std::vector<fs::path> addinUpdateLeftovers(const fs::path& addinFolder) {
    std::vector<fs::path> found;
    std::error_code error;
    // A folder that cannot be opened sets the error code instead of throwing, so the result is
    // then simply empty.
    for (fs::directory_iterator entry(addinFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(kAddinUpdateTransactionPrefix) || name.starts_with(kAddinUpdateFinishedPrefix))
            found.push_back(entry->path());
    }
    // Directory order is unspecified; sorting makes the results, and so the removals, come in a
    // repeatable order.
    std::sort(found.begin(), found.end());
    return found;
}

platform::files::FileResult<void> removeAddinUpdateLeftovers(const fs::path& addinFolder,
                                                             const fs::path& stagedUpdate,
                                                             platform::files::FileManager& fileManager) {
    std::vector<fs::path> leftovers = addinUpdateLeftovers(addinFolder);
    leftovers.push_back(stagedUpdate);
    for (const fs::path& leftover : leftovers) {
        // The removal looks at what is at the path itself: a link goes, what it leads to stays.
        if (!fileManager.item_exists(leftover))
            continue;
        if (platform::files::FileResult<void> removed = fileManager.remove_item(leftover); !removed)
            return removed;
    }
    return {};
}

}  // namespace tavit::app::utils
