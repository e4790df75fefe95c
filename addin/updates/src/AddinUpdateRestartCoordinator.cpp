#include "tavit/addin/updates/AddinUpdateRestartCoordinator.h"

namespace tavit::addin::updates {

void AddinUpdateRestartCoordinator::reopenPendingDocumentsIfNeeded() {
    // No restart of this build writes a list of documents yet, so there is never one to reopen.
}

}  // namespace tavit::addin::updates
