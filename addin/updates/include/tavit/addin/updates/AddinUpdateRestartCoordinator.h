// Reopens the documents that an update restart of PowerPoint left open. The restart itself writes the
// list into the cache folder; on the next start the coordinator reopens what the list names.
#pragma once

#include <filesystem>

namespace tavit::addin::updates {

class AddinUpdateRestartCoordinator {
  public:
    explicit AddinUpdateRestartCoordinator(std::filesystem::path cacheDirectory)
        : cacheDirectory_(std::move(cacheDirectory)) {}

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }

    // Reopens the documents an update restart left for reopening and deletes the list; does nothing when
    // there is none. Never fails to the caller.
    void reopenPendingDocumentsIfNeeded();

  private:
    std::filesystem::path cacheDirectory_;
};

}  // namespace tavit::addin::updates
