// The start's side of the installation: what a stopped installation left in the add-in folder is decided
// from the installed library, and what an ended one left is removed.
#include <algorithm>
#include <exception>
#include <system_error>

#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/addin/updates/AddinUpdateInstaller.h"
#include "tavit/addin/updates/AddinWebExtensionPair.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/files/RegularFile.h"

namespace tavit::addin::updates {

namespace fs = std::filesystem;
using platform::files::FileManager;
using platform::files::FileResult;
using platform::files::item_kind;
using platform::files::ItemKind;

namespace {

// The most a staged manifest may hold for the start to read it.
constexpr std::size_t kStagedManifestLimit = 64 * 1024;

bool fileOrNothing(const fs::path& path) {
    const ItemKind kind = item_kind(path);
    return kind == ItemKind::none || kind == ItemKind::regular_file;
}

bool folderOrNothing(const fs::path& path) {
    const ItemKind kind = item_kind(path);
    return kind == ItemKind::none || kind == ItemKind::directory;
}

// The first entry of the folder, or place of an installed file, that is not a regular file (or, for a
// folder that holds one, a real folder): a link, a FIFO, a device or a socket is never followed, opened
// or moved. Nothing when every one is.
std::optional<std::string> refusedEntry(const AddinUpdateInstaller::Transaction& transaction,
                                        const fs::path& lastKnownGood) {
    std::error_code error;
    for (fs::directory_iterator entry(transaction.folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (item_kind(entry->path()) != ItemKind::regular_file)
            return entry->path().filename().string();
    }
    if (error)
        return transaction.folder.filename().string();
    const fs::path addinFolder = transaction.folder.parent_path();
    for (const AddinUpdateInstaller::Transaction::Item& item : transaction.items) {
        if (!fileOrNothing(item.installed))
            return fs::relative(item.installed, addinFolder, error).string();
        if (!folderOrNothing(item.installed.parent_path()))
            return fs::relative(item.installed.parent_path(), addinFolder, error).string();
    }
    if (!fileOrNothing(lastKnownGood))
        return fs::relative(lastKnownGood, addinFolder, error).string();
    if (!folderOrNothing(lastKnownGood.parent_path()))
        return fs::relative(lastKnownGood.parent_path(), addinFolder, error).string();
    return std::nullopt;
}

std::optional<std::string> digestIfThere(const fs::path& file, FileManager& fileManager) {
    if (!fileManager.item_exists(file))
        return std::nullopt;
    FileResult<std::string> digest = regularFileSha256Hex(file);
    return digest ? std::optional<std::string>(*std::move(digest)) : std::nullopt;
}

std::optional<std::string> recorded(const std::map<std::string, std::string>& digests,
                                    const std::string& name) {
    const auto found = digests.find(name);
    return found != digests.end() ? std::optional<std::string>(found->second) : std::nullopt;
}

}  // namespace

AddinUpdateInstaller::Recovered AddinUpdateInstaller::recoverFolder(const fs::path& folder,
                                                                    FileManager& fileManager) const {
    const std::string name = folder.filename().string();
    const auto refuse = [&](const std::string& entry) {
        log_.error(
            "Updater: Refused to recover an installation whose folder holds something other than files; "
            "leaving it for the app's repair. transaction=" +
            name + ", entry=" + entry + ".");
        return Recovered::refused;
    };
    if (item_kind(folder) != ItemKind::directory)
        return refuse(name);
    // Every name a transaction of either kind may use is looked at, the package's included.
    const Transaction probe = transactionIn(folder, true);
    if (const std::optional<std::string> entry = refusedEntry(probe, paths_.lastKnownGoodLibrary))
        return refuse(*entry);

    std::optional<TransactionRecord> record;
    if (fileManager.item_exists(probe.state())) {
        if (FileResult<std::string> text =
                platform::files::regular_file_contents(probe.state(), kTransactionStateLimit))
            record = TransactionRecord::parse(*text);
    }
    const Transaction::Item& ppam = probe.items.back();
    const bool updatesPpam = record ? record->updatesPpam
                                    : fileManager.item_exists(probe.fresh(ppam)) ||
                                          fileManager.item_exists(probe.old(ppam)) ||
                                          fileManager.item_exists(probe.none(ppam));
    const Transaction transaction = transactionIn(folder, updatesPpam);
    const std::string library(kAddinLibraryFileName);
    const bool libraryCopyLeft = fileManager.item_exists(transaction.newLibrary());

    // Which library this is: the update's (the digest of its new copy) or the one from before.
    std::optional<std::string> updateLibrary;
    std::optional<std::string> libraryBefore;
    if (record) {
        updateLibrary = recorded(record->fresh, library);
        libraryBefore = recorded(record->replaced, library);
    } else {
        log_.warning(
            "Updater: The state of an interrupted installation is missing or unreadable; deciding it from "
            "its files. transaction=" +
            name + ".");
        updateLibrary = digestIfThere(transaction.newLibrary(), fileManager);
        // Once the library's copy is in place, the staged one (removed only after the folder) is the same.
        if (!updateLibrary)
            updateLibrary = digestIfThere(stagedFileOf(kAddinLibraryFileName), fileManager);
        libraryBefore = digestIfThere(transaction.oldLibrary(), fileManager);
    }
    const std::optional<std::string> installed = digestIfThere(paths_.installedLibrary, fileManager);
    // Without a record, a library whose copy was moved in while the one from before was kept aside is the
    // update's, whatever happened to the staged one.
    const bool copyMovedIn = !record && !libraryCopyLeft && libraryBefore.has_value();
    const bool isUpdate =
        installed && (installed == updateLibrary || (copyMovedIn && installed != libraryBefore));
    // Without a record, a folder whose library copy is still there, or that keeps no second name of anything
    // installed (made before each replacement), never replaced the library.
    bool keptAside = false;
    for (const Transaction::Item& item : transaction.items)
        keptAside = keptAside || fileManager.item_exists(transaction.old(item)) ||
                    fileManager.item_exists(transaction.none(item));
    const bool neverReplaced = !record && (libraryCopyLeft || !keptAside);
    const bool isBefore = !isUpdate && installed && (installed == libraryBefore || neverReplaced);

    if (isUpdate) {
        // The rest of the update joins it, from copies that are provably the update's: with a record, the
        // digests it gives; without one, the staged update's files or the extension the running library
        // was built with. A copy that is gone counts only when the installed file is the update's.
        const UpdateFileCheck isUpdates = [&](const Transaction::Item& item, const fs::path& file) {
            // The installed library's digest is taken once: it is the update's, as decided above, and a
            // copy moved over it is held to the same digest first.
            if (file == paths_.installedLibrary)
                return true;
            if (!record)
                return provenUpdateFile(item, file, updateLibrary, fileManager);
            const std::optional<std::string> wanted = recorded(record->fresh, item.name);
            return wanted && digestIfThere(file, fileManager) == wanted;
        };
        bool copiesHold = true;
        for (const Transaction::Item& item : transaction.items) {
            const fs::path fresh = transaction.fresh(item);
            copiesHold = copiesHold &&
                         isUpdates(item, fileManager.item_exists(fresh) ? fresh : item.installed);
        }
        if (!copiesHold) {
            log_.error(
                "Updater: Could not finish a stopped installation, as its copies are not the update's; "
                "leaving it for the app's repair. transaction=" +
                name + ".");
            return Recovered::kept;
        }
        if (FileResult<void> committed = commit(transaction, isUpdates, fileManager); !committed) {
            logUpdaterFailure(
                log_, "Updater: Could not finish a stopped installation; keeping it for the next start.",
                committed.error());
            return Recovered::kept;
        }
        // Told finished only when what is installed afterwards is the update's, each file of it, and the
        // extension the one the library that runs (the update's) was built with.
        bool onePair = true;
        for (const Transaction::Item& item : transaction.items)
            onePair = onePair && isUpdates(item, item.installed);
        if (onePair && webExtension_) {
            const FileResult<std::string> bytes = platform::files::regular_file_contents(
                paths_.installedRuntimeFile(kWebExtensionRuntimeFile), kLargestWebExtension);
            onePair = bytes && isWebExtensionWithDigest(*bytes, webExtension_->digest);
        }
        if (!onePair) {
            log_.error(
                "Updater: A stopped installation did not leave the update's files installed; leaving it for "
                "the app's repair. transaction=" +
                name + ".");
            return Recovered::kept;
        }
        log_.warning(
            "Updater: Finished an installation that was stopped after it replaced the library. transaction=" +
            name + ".");
    } else if (isBefore) {
        if (!rollback(transaction, fileManager)) {
            log_.error(
                "Updater: Could not undo a stopped installation; keeping it for the next start. "
                "transaction=" +
                name + ".");
            return Recovered::kept;
        }
        // The library's copy still in the folder (or nothing kept aside): the library was never replaced,
        // the folder held only copies.
        log_.warning(libraryCopyLeft || neverReplaced
                         ? "Updater: Discarded an installation that was stopped before it replaced the "
                           "library. transaction=" +
                               name + "."
                         : "Updater: Undid an installation that was stopped while it rolled back. "
                           "transaction=" +
                               name + ".");
    } else {
        log_.warning(
            "Updater: Removed an interrupted installation whose library is no longer installed; nothing "
            "installed was changed. transaction=" +
            name + ".");
        (void)retireFolder(transaction, fileManager);
        // Which build the files beside the library are is not known here.
        return Recovered::untouched;
    }
    (void)retireFolder(transaction, fileManager);
    return Recovered::done;
}

bool AddinUpdateInstaller::provenUpdateFile(const Transaction::Item& item, const fs::path& file,
                                            const std::optional<std::string>& updateLibrary,
                                            FileManager& fileManager) const {
    if (item.installed == paths_.installedLibrary)
        return updateLibrary && digestIfThere(file, fileManager) == updateLibrary;
    fs::path staged = paths_.stagedDirectory / kPpamFileName;
    for (const std::string_view runtimeFile : kAddinRuntimeFiles) {
        if (item.installed == paths_.installedRuntimeFile(runtimeFile))
            staged = stagedFileOf(runtimeFile);
    }
    const std::optional<std::string> digest = digestIfThere(file, fileManager);
    if (!digest)
        return false;
    if (item_kind(staged) == ItemKind::regular_file && digestIfThere(staged, fileManager) == digest)
        return true;
    if (!webExtension_ || item.installed != paths_.installedRuntimeFile(kWebExtensionRuntimeFile))
        return false;
    const FileResult<std::string> bytes = platform::files::regular_file_contents(file, kLargestWebExtension);
    return bytes && isWebExtensionWithDigest(*bytes, webExtension_->digest);
}

void AddinUpdateInstaller::removeEndedStagedUpdate(bool installationEnded, FileManager& fileManager) const {
    const fs::path& staged = paths_.stagedDirectory;
    if (!fileManager.item_exists(staged))
        return;
    bool keep = !installationEnded && item_kind(staged) == ItemKind::directory &&
                fileManager.item_exists(stagedFileOf(kAddinLibraryFileName));
    for (const std::string_view runtimeFile : kAddinRuntimeFiles)
        keep = keep && fileManager.item_exists(stagedFileOf(runtimeFile));
    if (keep) {
        // Kept only while it is complete and newer than the library that runs: what staging moved into place
        // whole and no installation has had yet.
        keep = false;
        if (const FileResult<std::string> text = platform::files::regular_file_contents(
                stagedFileOf(kUpdateManifestFileName), kStagedManifestLimit)) {
            try {
                const std::optional<std::int64_t> build =
                    decodeAddinLibraryUpdateManifest(*text).buildNumber();
                keep = build && *build > currentBuild_;
            } catch (const common::DecodingError&) {
            }
        }
    }
    if (keep)
        return;
    if (FileResult<void> removed = fileManager.remove_item(staged); !removed) {
        logUpdaterFailure(log_, "Updater: Could not remove a staged update that no installation will use.",
                          removed.error());
        return;
    }
    log_.info(installationEnded ? "Updater: Removed the staged update of an installation that ended."
                                : "Updater: Removed a staged update that is incomplete or not newer than the "
                                  "running library.");
}

AddinUpdateInstaller::RecoveryOutcome AddinUpdateInstaller::recoverInterruptedInstallations(
    FileManager& fileManager) const noexcept {
    try {
        std::vector<fs::path> folders;
        std::error_code error;
        for (fs::directory_iterator entry(paths_.installedLibrary.parent_path(), error), end;
             !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.starts_with(kUpdateTransactionFolderPrefix) ||
                name.starts_with(kUpdateFinishedFolderPrefix))
                folders.push_back(entry->path());
        }
        std::sort(folders.begin(), folders.end());
        bool ended = false;
        bool whole = true;
        bool kept = false;
        for (const fs::path& folder : folders) {
            const std::string name = folder.filename().string();
            if (name.starts_with(kUpdateTransactionFolderPrefix)) {
                const Recovered recovered = recoverFolder(folder, fileManager);
                ended = ended || recovered == Recovered::done || recovered == Recovered::untouched;
                whole = whole && recovered == Recovered::done;
                kept = kept || recovered == Recovered::kept || recovered == Recovered::refused;
            } else if (item_kind(folder) != ItemKind::directory) {
                log_.error(
                    "Updater: Refused to remove a finished installation's folder that is not a folder; "
                    "leaving it for the app's repair. folder=" +
                    name + ".");
            } else if (FileResult<void> removed = fileManager.remove_item(folder); !removed) {
                logUpdaterFailure(log_, "Updater: Could not remove the folder of a finished installation.",
                                  removed.error());
            } else {
                // An installation that had ended (installed or undone) and was stopped as its folder went.
                log_.info("Updater: Removed the folder of a finished installation. folder=" + name + ".");
                ended = true;
            }
        }
        // Installed or undone, the staged update has had its one installation; a folder left for the app's
        // repair keeps it, as its recovery may need the staged library.
        if (!kept)
            removeEndedStagedUpdate(ended, fileManager);
        return whole ? RecoveryOutcome::pairWhole : RecoveryOutcome::pairUncertain;
    } catch (const std::exception& error) {
        // Memory, or a path that could not be made: nothing more is done, the next start tries again.
        logUpdaterFailure(log_, "Updater: Could not recover an interrupted installation.", error);
        return RecoveryOutcome::pairUncertain;
    }
}

bool AddinUpdateInstaller::checkInstalledPair() const noexcept {
    if (!webExtension_)
        return true;
    try {
        const InstalledWebExtension extension = inspectWebExtension(webExtension_->file, webExtension_->digest);
        if (extension.found == InstalledWebExtension::Found::companion)
            return true;
        log_.error(
            "Updater: The web-process extension beside the add-in library is not the one made for this "
            "library; no sidebar or wall opens until the add-in is repaired with the Tavit app. libraryBuild=" +
            std::to_string(currentBuild_) + ", extensionBuild=" + extension.buildText() + ".");
    } catch (const std::exception&) {
        // Without memory to read the extension, it is not known to be this library's.
    }
    return false;
}

bool AddinUpdateInstaller::startWithOnePair(FileManager& fileManager) const noexcept {
    const bool recovered = recoverInterruptedInstallations(fileManager) == RecoveryOutcome::pairWhole;
    // Read from the files whatever the recovery found: a mixed pair may have come about any other way.
    const bool onePair = checkInstalledPair();
    return recovered && onePair;
}

}  // namespace tavit::addin::updates
