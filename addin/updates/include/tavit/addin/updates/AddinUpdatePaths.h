// Where the updater keeps its files: the staged update in the Application Support folder of the process
// that hosts the add-in, and the installed files, the last-known-good library and the image caches in the
// add-in folder that PowerPoint, the app and the library share. Computing a location creates nothing.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavit::addin::updates {

inline constexpr const char* kPpamFileName = "TavitAddin.ppam";

class AddinUpdaterLocations {
  public:
    // `applicationSupport`: the first Application Support folder of the hosting process;
    // `addinFolder`: the add-in folder in Office's group container.
    AddinUpdaterLocations(const std::filesystem::path& applicationSupport,
                          const std::filesystem::path& addinFolder);

    // The running process's locations, as the composition root hands them to the updater's components.
    static AddinUpdaterLocations forProcess();

    const std::filesystem::path& stagedUpdateDirectoryURL() const { return stagedUpdateDirectory_; }
    // The parent of the staged folder; it also holds the restart's pending-reopen file.
    const std::filesystem::path& updaterFolderURL() const { return updaterFolder_; }
    const std::filesystem::path& installedLibraryURL() const { return installedLibrary_; }
    const std::filesystem::path& installedPpamURL() const { return installedPpam_; }
    const std::filesystem::path& lastKnownGoodStateURL() const { return lastKnownGoodState_; }
    const std::filesystem::path& lastKnownGoodLibraryURL() const { return lastKnownGoodLibrary_; }
    const std::filesystem::path& interactionImagesCacheURL() const { return interactionImagesCache_; }
    const std::filesystem::path& presenterViewImagesCacheURL() const { return presenterViewImagesCache_; }

  private:
    std::filesystem::path stagedUpdateDirectory_;
    std::filesystem::path updaterFolder_;
    std::filesystem::path installedLibrary_;
    std::filesystem::path installedPpam_;
    std::filesystem::path lastKnownGoodState_;
    std::filesystem::path lastKnownGoodLibrary_;
    std::filesystem::path interactionImagesCache_;
    std::filesystem::path presenterViewImagesCache_;
};

// The four locations the updater's components are handed; tests build their own over temporary folders.
struct AddinUpdatePaths {
    std::filesystem::path stagedDirectory;
    std::filesystem::path installedLibrary;
    std::filesystem::path lastKnownGoodLibrary;
    std::filesystem::path installedPpam;

    // Where a file of kAddinRuntimeFiles is installed: beside the installed library.
    std::filesystem::path installedRuntimeFile(std::string_view relativePath) const {
        return installedLibrary.parent_path() / std::filesystem::path(relativePath);
    }

    static AddinUpdatePaths from(const AddinUpdaterLocations& locations);

    // Field by field, in order; the first difference decides.
    friend auto operator<=>(const AddinUpdatePaths&, const AddinUpdatePaths&) = default;
    friend bool operator==(const AddinUpdatePaths&, const AddinUpdatePaths&) = default;
};

// The staging work folder of one attempt: <temporary>/TavitUpdater-r<build>-<UUID, upper case>.
std::filesystem::path stagingWorkFolder(const std::filesystem::path& temporaryDirectory, std::int64_t build);
// A new UUID in upper case with hyphens.
std::string newUppercaseUUID();

}  // namespace tavit::addin::updates
