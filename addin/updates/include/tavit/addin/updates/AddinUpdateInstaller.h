// Installs the staged update while the library shuts down, and only the payload the user agreed to: the
// consent pins the staged files by their digests, and the installation is a transaction in a folder beside
// the installed files that either completes or puts back what it moved. The library that was active before
// a successful installation becomes the last-known-good library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
#include "tavit/addin/updates/AddinWebExtensionPair.h"
#include "tavit/common/officeregistry/OfficeContainer.h"
#include "tavit/files/FileManager.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::updates {

// The transaction folder is this prefix and a new upper-case UUID, beside the installed library; once
// nothing in it is needed, it is renamed to the finished prefix with the same UUID, and removed.
inline constexpr std::string_view kUpdateTransactionFolderPrefix =
    common::officeregistry::kAddinUpdateTransactionPrefix;
inline constexpr std::string_view kUpdateFinishedFolderPrefix =
    common::officeregistry::kAddinUpdateFinishedPrefix;
// The most a transaction's state may hold; a longer one is not read.
inline constexpr std::size_t kTransactionStateLimit = 16 * 1024;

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
// The largest file whose digest an installation or its recovery takes.
inline constexpr std::uint64_t kLargestDigestedFile = std::uint64_t{4} << 30;
// The same digest of a regular file, refused for a link, anything else that is not a regular file, or a
// file larger than kLargestDigestedFile (see platform::files::read_regular_file).
platform::files::FileResult<std::string> regularFileSha256Hex(const std::filesystem::path& file);

class AddinUpdateInstaller {
  public:
    // One installation's folder beside the installed files. It holds a new copy of each file it installs
    // ("new-" + its file name) until that copy is renamed over the installed file, a second name of each
    // installed file it replaces ("old-" + its file name; "none-" when there was none), and "state",
    // written once the copies are on the disk, before anything installed is touched: the digest of each
    // new copy and of each installed file it replaces, and whether the package is replaced. A process that
    // stops at any point (killed, or the power lost) leaves a folder from which the next start tells which
    // library is installed, the update's or the one from before, and makes the rest of the files match it.
    struct Transaction {
        // One file the installation replaces.
        struct Item {
            std::filesystem::path installed;
            std::string name;  // its file name, in the folder after "new-" or "old-"
        };

        std::filesystem::path folder;
        bool updatesPpam = false;
        // The library first, then the files it loads, then the package when it is replaced: once the
        // library is replaced the rest follows, and which library is installed says which way an
        // interrupted installation goes (see recoverInterruptedInstallations).
        std::vector<Item> items;

        std::filesystem::path fresh(const Item& item) const { return folder / ("new-" + item.name); }
        std::filesystem::path old(const Item& item) const { return folder / ("old-" + item.name); }
        // Made in place of "old-" when nothing was installed under the item's name before.
        std::filesystem::path none(const Item& item) const { return folder / ("none-" + item.name); }
        std::filesystem::path state() const { return folder / "state"; }
        // The name the folder takes once nothing in it is needed any more.
        std::filesystem::path finished() const;
        std::filesystem::path newLibrary() const { return fresh(items.front()); }
        std::filesystem::path oldLibrary() const { return old(items.front()); }
    };

    // What the state records. A digest is sha256Hex's text; an item missing from `replaced` had nothing
    // installed under its name before.
    struct TransactionRecord {
        bool updatesPpam = false;
        std::map<std::string, std::string> fresh;     // by the item's name: its new copy's digest
        std::map<std::string, std::string> replaced;  // by the item's name: the installed file's digest

        std::string text() const;
        // Nothing for a text that is not a whole record (empty, cut short, garbage).
        static std::optional<TransactionRecord> parse(std::string_view text);
        friend bool operator==(const TransactionRecord&, const TransactionRecord&) = default;
    };

    // How the start left the installed files, for the library that runs.
    enum class RecoveryOutcome {
        // The installed library and the files it loads are one build's (or nothing was to recover).
        pairWhole,
        // An installation could not be finished or undone, its folder was refused, or the installed library
        // was neither the update's nor the one from before: the files the running library loads beside
        // itself may be of another build.
        pairUncertain,
    };

    // `webExtension`: the web-process extension the running library was built with; absent in a process
    // that loads no library of its own, where no installed extension is held to it.
    AddinUpdateInstaller(platform::log::Logger log, std::int64_t currentBuild,
                         std::string expectedAddinCodeIdentity, AddinUpdatePaths paths,
                         CodeSignatureValidator validateCodeSignature,
                         std::optional<LibraryWebExtension> webExtension = std::nullopt);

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

    // Makes the installed files one build's again after installations that a process stopped in (a
    // transaction folder left beside the installed library). The installed library decides, as it is the
    // one the host loaded: when it is the update's (its digest is the recorded new one), the rest of the
    // update joins it; when it is the one from before, the old files go back; when it is neither (replaced
    // or repaired since), nothing installed is touched and the folder goes, with a warning. A state that is
    // missing or unreadable is decided the same way from the copies in the folder. Only regular files and
    // real folders are touched: a folder holding a link, a FIFO, a device or a socket (or itself a link) is
    // left for the app's repair, with an error line. Finished folders are removed, and the staged update
    // with them, as is a staged update that is incomplete or not newer than the running library. Run at
    // start, before anything loads the files the library needs beside it. Never fails; what cannot be done
    // is logged and the folder kept.
    RecoveryOutcome recoverInterruptedInstallations(
        platform::files::FileManager& fileManager =
            platform::files::FileManager::default_manager()) const noexcept;

    // Whether the web-process extension the running library's web views load is the one it was built with,
    // read from the file whatever a recovery found: when it is not (another build's, missing or
    // unreadable), one error line names the library's build and the extension's. True without an
    // extension of the running library's own (see the constructor).
    bool checkInstalledPair() const noexcept;
    // The start's check, before any web view opens: recoverInterruptedInstallations, then
    // checkInstalledPair. True when both leave one build's library and extension.
    bool startWithOnePair(platform::files::FileManager& fileManager =
                              platform::files::FileManager::default_manager()) const noexcept;

    // The transaction in `folder`, for an installation that replaces the package or not.
    Transaction transactionIn(const std::filesystem::path& folder, bool updatesPpam) const;
    // Whether a file (a copy in the folder, or an installed one) is the update's file of an item.
    using UpdateFileCheck = std::function<bool(const Transaction::Item&, const std::filesystem::path&)>;
    // Renames each new copy still in the folder over its installed file, keeping a second name of the
    // installed one, and makes the old library the last-known-good library; each rename is on the disk
    // before the next. An item whose copy is gone is in place only when its installed file is the
    // update's; otherwise nothing is moved and an invalid_argument error names the file. Stops at the
    // first file operation that fails and gives back its error.
    platform::files::FileResult<void> commit(const Transaction& transaction, const UpdateFileCheck& isUpdates,
                                             platform::files::FileManager& fileManager) const;
    // Puts back every installed file the transaction replaced, newest first, and takes out those it added;
    // the new copy of a file other than the library is kept in the folder (by a second name) before its old
    // one goes back, so that a start that finds the update's library still installed can finish. Never
    // fails; a step that cannot be undone is logged and the rest still run. True when everything is back,
    // so that the folder can go.
    bool rollback(const Transaction& transaction, platform::files::FileManager& fileManager) const noexcept;

    // Whether installing `manifest` replaces the installed package: its code identity is not the running one.
    bool updatesPpam(const AddinLibraryUpdateManifest& manifest) const;

    const platform::log::Logger& log() const { return log_; }
    std::int64_t currentBuild() const { return currentBuild_; }
    const std::string& expectedAddinCodeIdentity() const { return expectedAddinCodeIdentity_; }
    const AddinUpdatePaths& paths() const { return paths_; }
    const std::optional<LibraryWebExtension>& webExtension() const { return webExtension_; }

  private:
    // done: finished or undone, and closed; untouched: closed with nothing installed changed, as the library
    // is neither; kept: could not be done, kept for the next start; refused: left for the app's repair.
    enum class Recovered { done, untouched, kept, refused };
    std::filesystem::path stagedFileOf(std::string_view name) const {
        return paths_.stagedDirectory / std::filesystem::path(name);
    }
    Recovered recoverFolder(const std::filesystem::path& folder,
                            platform::files::FileManager& fileManager) const;
    // Without a record: whether `file` is provably the update's file of `item`: the library when its digest
    // is `updateLibrary`, another file when its digest is the staged update's file's or, for the
    // extension, when it is the one the running library was built with.
    bool provenUpdateFile(const Transaction::Item& item, const std::filesystem::path& file,
                          const std::optional<std::string>& updateLibrary,
                          platform::files::FileManager& fileManager) const;
    // Renames the folder to its finished name and removes it; true when nothing of it is left.
    bool retireFolder(const Transaction& transaction, platform::files::FileManager& fileManager) const;
    void removeEndedStagedUpdate(bool installationEnded, platform::files::FileManager& fileManager) const;

    platform::log::Logger log_;
    std::int64_t currentBuild_;
    std::string expectedAddinCodeIdentity_;
    AddinUpdatePaths paths_;
    CodeSignatureValidator validateCodeSignature_;
    std::optional<LibraryWebExtension> webExtension_;
};

}  // namespace tavit::addin::updates
