// Installs the staged update while the library shuts down, and only the payload the user agreed to: the
// consent pins the staged files by their digests, and the installation is a transaction in a folder beside
// the installed files that either completes or puts back what it moved. The library that was active before
// a successful installation becomes the last-known-good library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/addin/updates/AddinLibraryCodeSignature.h"
#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/addin/updates/AddinUpdatePaths.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/files/FileManager.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::updates {

// The transaction folder is this prefix and a new upper-case UUID, beside the installed library.
inline constexpr std::string_view kUpdateTransactionFolderPrefix = ".TavitUpdateTransaction-";

// Which staged files the user agreed to install.
struct AddinUpdateInstallAuthorization {
    std::string version;
    // As written in the manifest.
    std::string build;
    std::string addinCodeIdentity;
    std::string libraryDigest;
    // Of each file of kAddinRuntimeFiles, by its relative path.
    std::map<std::string, std::string> runtimeFileDigests;
    // Absent when no package was staged.
    std::optional<std::string> ppamDigest;

    friend bool operator==(const AddinUpdateInstallAuthorization&,
                           const AddinUpdateInstallAuthorization&) = default;
};

struct AddinUpdateInstallOutcome {
    // The installed update's manifest; absent for noUpdate.
    std::optional<AddinLibraryUpdateManifest> installedManifest;

    static AddinUpdateInstallOutcome installed(AddinLibraryUpdateManifest manifest) {
        return {std::move(manifest)};
    }
    static AddinUpdateInstallOutcome noUpdate() { return {}; }

    friend bool operator==(const AddinUpdateInstallOutcome&, const AddinUpdateInstallOutcome&) = default;
};

// 64 lower-case hexadecimal digits of the SHA-256 of the file's whole contents, read piece by piece.
// Throws std::filesystem::filesystem_error when the file cannot be read.
std::string sha256Hex(const std::filesystem::path& file);

class AddinUpdateInstaller {
  public:
    // One installation's folder beside the installed files. It holds a new copy of each file it installs
    // ("new-" + its file name) until that copy is renamed over the installed file, a second name of each
    // installed file it replaces ("old-" + its file name; "none-" when there was none), and "state", written
    // once the copies are on the
    // disk, before anything installed is touched: "install", or "rollback" once a failure turned it back;
    // its second line says whether the package is replaced. What the folder holds is thus the whole state
    // of the installation: a process that stops at any point (killed, or the power lost) leaves a folder
    // from which the next start finishes the installation or undoes it.
    struct Transaction {
        // One file the installation replaces.
        struct Item {
            std::filesystem::path installed;
            std::string name;  // its file name, in the folder after "new-" or "old-"
        };

        std::filesystem::path folder;
        bool updatesPpam = false;
        // The library first, then the files it loads, then the package when it is replaced: the library's
        // place says which way an interrupted installation goes (see recoverInterruptedInstallations).
        std::vector<Item> items;

        std::filesystem::path fresh(const Item& item) const { return folder / ("new-" + item.name); }
        std::filesystem::path old(const Item& item) const { return folder / ("old-" + item.name); }
        // Made in place of "old-" when nothing was installed under the item's name before.
        std::filesystem::path none(const Item& item) const { return folder / ("none-" + item.name); }
        std::filesystem::path state() const { return folder / "state"; }
        std::filesystem::path newLibrary() const { return fresh(items.front()); }
        std::filesystem::path oldLibrary() const { return old(items.front()); }
    };

    AddinUpdateInstaller(platform::log::Logger log, std::int64_t currentBuild,
                         std::string expectedAddinCodeIdentity, AddinUpdatePaths paths,
                         CodeSignatureValidator validateCodeSignature);

    // Taken when the user agrees to the update restart; nothing when no manifest and library are staged.
    // The manifest is not validated here. Read and decoding errors pass unchanged.
    std::optional<AddinUpdateInstallAuthorization> installAuthorizationForStagedPayload(
        platform::files::FileManager& fileManager = platform::files::FileManager::default_manager()) const;

    // Installs the staged payload if it is still exactly what `authorization` names and passes every check.
    // A refused payload is an AddinUpdaterError; the platform's error of a failed file operation is thrown.
    UpdaterResult<AddinUpdateInstallOutcome> applyStagedUpdateIfAvailable(
        const AddinUpdateInstallAuthorization& authorization,
        platform::files::FileManager& fileManager = platform::files::FileManager::default_manager()) const;

    AddinUpdateInstallAuthorization makeAuthorization(
        const AddinLibraryUpdateManifest& manifest, const std::filesystem::path& stagedDirectory,
        platform::files::FileManager& fileManager = platform::files::FileManager::default_manager()) const;

    // The staged manifest once the payload passed every check; a staged build that is not newer than the
    // running one is deleted. Read, decoding and file errors are thrown.
    UpdaterResult<AddinLibraryUpdateManifest> loadStagedPayload(
        platform::files::FileManager& fileManager = platform::files::FileManager::default_manager()) const;

    // The transaction. The library's copy in the transaction folder, and each copy of a file it loads, must
    // have the authorized digest, taken of the bytes written as the staged file is read once (see
    // FileManager::copy_file_through), else the installation is denied with nothing moved. On a failed file
    // operation everything it moved is back in place and the operation's error is thrown; the installed
    // library's place is never left empty.
    UpdaterResult<void> install(const AddinLibraryUpdateManifest& manifest,
                                const AddinUpdateInstallAuthorization& authorization,
                                platform::files::FileManager& fileManager) const;

    // Logs the denial; the installation fails with the authorizationMismatch it gives back.
    AddinUpdaterError denyInstallation(const AddinUpdateInstallAuthorization& authorization,
                                       const AddinLibraryUpdateManifest& manifest) const;

    // Finishes or undoes each installation that a process stopped in (a transaction folder left beside the
    // installed library), so that the library and the files it loads are one build's again: the library
    // that the host loaded from its place decides, as it is the one that runs. An installation that had
    // replaced the library is finished from the copies in its folder; one that had not is undone. The
    // folder and the staged update are removed. Run at start, before anything loads the files the library
    // needs beside it. Never fails; what cannot be done is logged and the folder kept for the next start.
    void recoverInterruptedInstallations(platform::files::FileManager& fileManager =
                                             platform::files::FileManager::default_manager()) const noexcept;

    // The transaction in `folder`, for an installation that replaces the package or not.
    Transaction transactionIn(const std::filesystem::path& folder, bool updatesPpam) const;
    // Renames each new copy still in the folder over its installed file, keeping a second name of the
    // installed one, and makes the old library the last-known-good library; each rename is on the disk
    // before the next. Stops at the first file operation that fails and gives back its error.
    platform::files::FileResult<void> commit(const Transaction& transaction,
                                             platform::files::FileManager& fileManager) const;
    // Puts back every installed file the transaction replaced, newest first, and takes out those it added.
    // Never fails; a step that cannot be undone is logged and the rest still run. True when everything is
    // back, so that the folder can go.
    bool rollback(const Transaction& transaction, platform::files::FileManager& fileManager) const noexcept;

    // Whether installing `manifest` replaces the installed package: its code identity is not the running one.
    bool updatesPpam(const AddinLibraryUpdateManifest& manifest) const;

    const platform::log::Logger& log() const { return log_; }
    std::int64_t currentBuild() const { return currentBuild_; }
    const std::string& expectedAddinCodeIdentity() const { return expectedAddinCodeIdentity_; }
    const AddinUpdatePaths& paths() const { return paths_; }

  private:
    platform::log::Logger log_;
    std::int64_t currentBuild_;
    std::string expectedAddinCodeIdentity_;
    AddinUpdatePaths paths_;
    CodeSignatureValidator validateCodeSignature_;
};

}  // namespace tavit::addin::updates
