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
    // What one installation has moved so far: the rollback puts back exactly these moves and nothing else.
    struct Transaction {
        // One file the library loads, put in place beside it; its new and old copies wait in the folder
        // under its file name.
        struct RuntimeFile {
            std::filesystem::path installed;
            std::filesystem::path fresh;
            std::filesystem::path old;
            bool oldMovedAside = false;
            bool newMovedIn = false;
        };

        std::filesystem::path folder;
        bool updatesPpam = false;
        bool previousLastKnownGoodMovedAside = false;
        bool oldLibraryMovedAside = false;
        bool newLibraryMovedIn = false;
        bool oldPpamMovedAside = false;
        bool newPpamMovedIn = false;
        // In the order of kAddinRuntimeFiles.
        std::vector<RuntimeFile> runtimeFiles;

        std::filesystem::path newLibrary() const { return folder / "new-libTavitAddin.dylib"; }
        std::filesystem::path oldLibrary() const { return folder / "old-libTavitAddin.dylib"; }
        std::filesystem::path newPpam() const { return folder / "new-TavitAddin.ppam"; }
        std::filesystem::path oldPpam() const { return folder / "old-TavitAddin.ppam"; }
        std::filesystem::path previousLastKnownGood() const {
            return folder / "previous-last-known-good.dylib";
        }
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

    // The transaction. The library's copy in the transaction folder must have the authorized digest, else
    // the installation is denied with nothing moved. On a failed file operation everything it moved is back
    // in place and the operation's error is thrown; the installed library's place is never left empty.
    UpdaterResult<void> install(const AddinLibraryUpdateManifest& manifest,
                                const AddinUpdateInstallAuthorization& authorization,
                                platform::files::FileManager& fileManager) const;

    // Logs the denial; the installation fails with the authorizationMismatch it gives back.
    AddinUpdaterError denyInstallation(const AddinUpdateInstallAuthorization& authorization,
                                       const AddinLibraryUpdateManifest& manifest) const;

    // Undoes the moves `transaction` records, newest first. Never fails; a step that cannot be undone is
    // logged and the rest still run.
    void rollback(const Transaction& transaction, platform::files::FileManager& fileManager) const noexcept;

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
