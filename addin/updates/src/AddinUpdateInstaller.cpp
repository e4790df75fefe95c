/*
 * Installs a staged add-in update as a transaction that can be rolled back. An authorization holds
 * the digests, version, build and code identity of a staged payload; applying the update validates
 * the payload again and refuses it when it differs from that authorization. The files are then
 * copied into a transaction folder beside the installed library, a record of new and replaced
 * digests is written there, and after that the copies are swapped in one by one. When a swap
 * fails, the old files kept in the folder go back. On success the replaced library becomes the
 * last-known-good one, and the folder is renamed and removed.
 */
#include "tavit/addin/updates/AddinUpdateInstaller.h"

#include <algorithm>
#include <exception>
#include <new>
#include <span>
#include <system_error>
#include <utility>

#include <gsl/util>

#include "tavit/addin/updates/AddinUpdateStager.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/crypto/Hex.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/files/RegularFile.h"

namespace tavit::addin::updates {

namespace fs = std::filesystem;
using platform::files::FileManager;
using platform::files::FileResult;
using platform::files::remove_item_ignoring_errors;

namespace {

fs::path stagedFile(const AddinUpdatePaths& paths, std::string_view name) {
    return paths.stagedDirectory / fs::path(name);
}

bool runtimeFilesStaged(const AddinUpdatePaths& paths, FileManager& fileManager) {
    for (const std::string_view runtimeFile : kAddinRuntimeFiles) {
        if (!fileManager.item_exists(stagedFile(paths, runtimeFile)))
            return false;
    }
    return true;
}

std::string hex(const platform::crypto::Sha256Digest& digest) {
    return platform::crypto::to_hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

// Copies `from` to `to`, reading it once: the digest is of the bytes written, so a copy that matches the
// agreed digest is what was agreed to, whatever happens to `from` meanwhile.
std::string copyHashing(const fs::path& from, const fs::path& to, FileManager& fileManager) {
    platform::crypto::Sha256 hash;
    // value() turns a failed copy into an exception, so the digest of a partial copy is never
    // returned.
    fileManager
        .copy_file_through(
            from, to, [&hash](std::span<const std::byte> block) { hash.update(block.data(), block.size()); })
        .value();
    return hex(hash.finish());
}

}  // namespace

std::string sha256Hex(const fs::path& file) {
    return hex(platform::crypto::sha256_of_file(file));
}

AddinUpdateInstaller::AddinUpdateInstaller(platform::log::Logger log, std::int64_t currentBuild,
                                           std::string expectedAddinCodeIdentity, AddinUpdatePaths paths,
                                           CodeSignatureValidator validateCodeSignature,
                                           std::optional<LibraryWebExtension> webExtension)
    : log_(std::move(log)),
      currentBuild_(currentBuild),
      expectedAddinCodeIdentity_(std::move(expectedAddinCodeIdentity)),
      paths_(std::move(paths)),
      validateCodeSignature_(std::move(validateCodeSignature)),
      webExtension_(std::move(webExtension)) {
    // Tests the member, because the parameter has been moved from by now. With an empty validator
    // refused here, loadStagedPayload can call it without a test of its own.
    if (!validateCodeSignature_)
        throw std::invalid_argument("AddinUpdateInstaller needs a code-signature check");
}

// Equal identities mean that the installed ppam stays as it is and that the transaction has no
// item for it.
bool AddinUpdateInstaller::updatesPpam(const AddinLibraryUpdateManifest& manifest) const {
    return manifest.addinCodeIdentity != expectedAddinCodeIdentity_;
}

// Describes what is staged now, for someone to agree to. An absent manifest, library or runtime
// file gives an empty result, while a manifest that is there but cannot be read throws. The
// signature, build and identity checks come later, in loadStagedPayload.
std::optional<AddinUpdateInstallAuthorization> AddinUpdateInstaller::installAuthorizationForStagedPayload(
    FileManager& fileManager) const {
    const fs::path manifestURL = stagedFile(paths_, kUpdateManifestFileName);
    if (!fileManager.item_exists(manifestURL))
        return std::nullopt;
    const AddinLibraryUpdateManifest manifest =
        decodeAddinLibraryUpdateManifest(fileManager.contents(manifestURL).value());
    // The library and what it loads are one payload: without all of it nothing complete is staged.
    if (!fileManager.item_exists(stagedFile(paths_, kAddinLibraryFileName)) ||
        !runtimeFilesStaged(paths_, fileManager))
        return std::nullopt;
    return makeAuthorization(manifest, paths_.stagedDirectory, fileManager);
}

AddinUpdateInstallAuthorization AddinUpdateInstaller::makeAuthorization(
    const AddinLibraryUpdateManifest& manifest, const fs::path& stagedDirectory,
    FileManager& fileManager) const {
    AddinUpdateInstallAuthorization authorization;
    authorization.libraryDigest = sha256Hex(stagedDirectory / std::string(kAddinLibraryFileName));
    for (const std::string_view runtimeFile : kAddinRuntimeFiles)
        authorization.runtimeFileDigests[std::string(runtimeFile)] =
            sha256Hex(stagedDirectory / fs::path(runtimeFile));
    // The ppam is optional: without a staged one its digest stays unset, and one that turns up
    // before the update is applied no longer matches the authorization.
    const fs::path ppam = stagedDirectory / kPpamFileName;
    if (fileManager.item_exists(ppam))
        authorization.ppamDigest = sha256Hex(ppam);
    authorization.version = manifest.version;
    authorization.build = manifest.build;
    authorization.addinCodeIdentity = manifest.addinCodeIdentity;
    return authorization;
}

// Returns the first failure it meets. Apart from an outdated build, whose folder is removed here,
// refused files are left for the caller to discard.
UpdaterResult<AddinLibraryUpdateManifest> AddinUpdateInstaller::loadStagedPayload(
    FileManager& fileManager) const {
    const auto refuse = [](FailureReason reason) {
        return platform::fail(AddinUpdaterError::verification(reason));
    };
    const fs::path manifestURL = stagedFile(paths_, kUpdateManifestFileName);
    if (!fileManager.item_exists(manifestURL))
        return refuse(FailureReason::invalidManifest);
    AddinLibraryUpdateManifest manifest =
        decodeAddinLibraryUpdateManifest(fileManager.contents(manifestURL).value());
    if (manifest.addin != kAddinLibraryFileName)
        return refuse(FailureReason::invalidArchive);
    const std::optional<std::int64_t> buildNumber = manifest.buildNumber();
    if (!buildNumber)
        return refuse(FailureReason::buildMismatch);
    // Only a strictly newer build passes. With build 120 running, a staged 120 or 119 is removed
    // and refused, and 121 goes on. The comparison is numeric, so "99" counts as older than "120",
    // which it would not as text.
    if (currentBuild_ >= *buildNumber) {
        fileManager.remove_item(paths_.stagedDirectory).value();
        return refuse(FailureReason::buildMismatch);
    }
    if (!runtimeFilesStaged(paths_, fileManager))
        return refuse(FailureReason::missingArtifact);
    // Reduced to a bool, so the validator's own error is dropped and the refusal names
    // invalidSignature. After the first failure the && below stops further calls.
    bool signedAll = static_cast<bool>(validateCodeSignature_(stagedFile(paths_, kAddinLibraryFileName)));
    for (const std::string_view runtimeFile : kAddinRuntimeFiles)
        signedAll = signedAll && validateCodeSignature_(stagedFile(paths_, runtimeFile));
    if (!signedAll)
        return refuse(FailureReason::invalidSignature);
    if (updatesPpam(manifest)) {
        const fs::path ppam = paths_.stagedDirectory / kPpamFileName;
        if (!fileManager.item_exists(ppam))
            return refuse(FailureReason::missingArtifact);
        // The identity is read out of the ppam itself, because the manifest only states what it
        // should be; the two must agree before the file may be installed.
        UpdaterResult<std::string> identity = readPpamCodeIdentity(ppam);
        if (!identity)
            return platform::fail(std::move(identity).error());
        if (*identity != manifest.addinCodeIdentity)
            return refuse(FailureReason::codeIdentityMismatch);
    }
    return manifest;
}

// Checks in this order that a library is staged, that the payload is valid, that it matches the
// authorization and that a library is installed to be replaced. An invalid payload is discarded,
// but a mismatch or an absent installed library leaves the staged folder in place, so that it can
// be tried again.
UpdaterResult<AddinUpdateInstallOutcome> AddinUpdateInstaller::applyStagedUpdateIfAvailable(
    const AddinUpdateInstallAuthorization& authorization, FileManager& fileManager) const {
    if (!fileManager.item_exists(stagedFile(paths_, kAddinLibraryFileName))) {
        log_.debug("Updater: No staged add-in library is available for installation.");
        return AddinUpdateInstallOutcome::noUpdate();
    }

    // A payload that fails its checks, or cannot even be read, is not kept for another attempt.
    const auto discard = [&](const std::exception& error) {
        logUpdaterFailure(log_, "Updater: Staged update validation failed; discarding it.", error);
        remove_item_ignoring_errors(paths_.stagedDirectory, fileManager);
    };
    // Holds a failure until the load assigns its result, because the variable has to outlive the
    // try block.
    UpdaterResult<AddinLibraryUpdateManifest> loaded =
        platform::fail(AddinUpdaterError::verification(FailureReason::invalidManifest));
    try {
        loaded = loadStagedPayload(fileManager);
    } catch (const std::exception& error) {
        discard(error);
        // Callers see two kinds of failure: a payload that could not be read or decoded arrives as
        // an exception, a refused one as an error result. Both have been discarded by then.
        throw;
    }
    if (!loaded) {
        discard(loaded.error());
        return platform::fail(std::move(loaded).error());
    }
    AddinLibraryUpdateManifest manifest = *std::move(loaded);

    // Everything but the digests of the library and what it loads now; those are taken of the copies the
    // transaction installs as they are written, so that their bytes are read and hashed once here, and what
    // is installed is what was agreed to.
    AddinUpdateInstallAuthorization staged;
    staged.version = manifest.version;
    staged.build = manifest.build;
    staged.addinCodeIdentity = manifest.addinCodeIdentity;
    staged.libraryDigest = authorization.libraryDigest;
    staged.runtimeFileDigests = authorization.runtimeFileDigests;
    const fs::path ppam = paths_.stagedDirectory / kPpamFileName;
    if (fileManager.item_exists(ppam))
        staged.ppamDigest = sha256Hex(ppam);
    // The library and runtime digests were taken from the authorization itself and cannot differ
    // here. What this catches is another version, build, code identity or ppam digest; install()
    // compares the remaining digests while it copies.
    if (staged != authorization)
        return platform::fail(denyInstallation(authorization, manifest));

    if (!fileManager.item_exists(paths_.installedLibrary)) {
        log_.error(
            "Updater: Installation cannot start because the active add-in library is missing; preserving the "
            "staged update and LastKnownGoodState.");
        return platform::fail(AddinUpdaterError::installation(FailureReason::installedArtifactMissing));
    }

    // A denied or failed installation leaves before the staged folder is removed, so the payload
    // remains for another attempt.
    if (UpdaterResult<void> installed = install(manifest, authorization, fileManager); !installed)
        return platform::fail(std::move(installed).error());
    // The update is in place by now, so leftovers that cannot be removed do not turn the result
    // into a failure.
    remove_item_ignoring_errors(paths_.stagedDirectory, fileManager);
    log_.info("Updater: Transactional installation completed. version=" + manifest.version +
              ", build=" + manifest.build + ".");
    return AddinUpdateInstallOutcome::installed(std::move(manifest));
}

AddinUpdaterError AddinUpdateInstaller::denyInstallation(const AddinUpdateInstallAuthorization& authorization,
                                                         const AddinLibraryUpdateManifest& manifest) const {
    log_.warning(
        "Updater: Installation denied because authorization does not match the staged payload. "
        "authorizedBuild=" +
        authorization.build + ", stagedBuild=" + manifest.build + ".");
    return AddinUpdaterError::installation(FailureReason::authorizationMismatch);
}

// The order of the items matters: the library first, then the runtime files in the order of
// kAddinRuntimeFiles, then the ppam if it is updated. install() picks items by front(), i + 1 and
// back(), and rollback() walks the list backwards so that the library goes back last.
AddinUpdateInstaller::Transaction AddinUpdateInstaller::transactionIn(const fs::path& folder,
                                                                      bool updatesPpam) const {
    Transaction transaction;
    transaction.folder = folder;
    transaction.updatesPpam = updatesPpam;
    transaction.items.push_back({paths_.installedLibrary, std::string(kAddinLibraryFileName)});
    // The transaction folder is flat. A runtime file listed as "sub/a.bin" is kept there as
    // "a.bin", so the last path components must differ from each other and from the library's
    // name.
    for (const std::string_view runtimeFile : kAddinRuntimeFiles)
        transaction.items.push_back(
            {paths_.installedRuntimeFile(runtimeFile), fs::path(runtimeFile).filename().string()});
    if (updatesPpam)
        transaction.items.push_back({paths_.installedPpam, kPpamFileName});
    return transaction;
}

// Swaps the prefix and keeps the rest of the name and the parent. If the prefixes were "open-" and
// "done-", the folder "open-7F3A" would become "done-7F3A" in the same directory, which makes
// closing it a plain rename.
fs::path AddinUpdateInstaller::Transaction::finished() const {
    std::string name = folder.filename().string();
    if (name.starts_with(kUpdateTransactionFolderPrefix))
        name.erase(0, kUpdateTransactionFolderPrefix.size());
    return folder.parent_path() / (std::string(kUpdateFinishedFolderPrefix) + name);
}

namespace {

constexpr std::string_view kInstallState = "install";
// parse() spells out both complete lines itself, so a change here has to be made there too.
constexpr std::string_view kPpamLine = "updatesPpam=";
// Must stay as long as kOldLine: parse() cuts this many characters off both kinds of line.
constexpr std::string_view kNewLine = "new ";
constexpr std::string_view kOldLine = "old ";

// A SHA-256 digest has 32 bytes and so 64 hex digits. Uppercase is refused, since digests are
// compared as text elsewhere.
bool isDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

// One fact per line, each ended by a newline. An update of a library called A without a ppam gives
// "install", "updatesPpam=false", "new A" with its digest and, if a library was installed before,
// "old A" with that one's digest.
std::string AddinUpdateInstaller::TransactionRecord::text() const {
    std::string text(kInstallState);
    text += '\n';
    text += kPpamLine;
    text += updatesPpam ? "true\n" : "false\n";
    for (const auto& [name, digest] : fresh)
        text.append(kNewLine).append(name).append(" ").append(digest).append("\n");
    for (const auto& [name, digest] : replaced)
        text.append(kOldLine).append(name).append(" ").append(digest).append("\n");
    return text;
}

// Reads the format that text() writes: the state line, the ppam line, then new and old lines in
// any mix. One unexpected line, an empty one included, refuses the whole record, so a caller never
// gets half of it.
std::optional<AddinUpdateInstaller::TransactionRecord> AddinUpdateInstaller::TransactionRecord::parse(
    std::string_view text) {
    // Every line whole: a record cut short loses its last line's end.
    if (!text.ends_with('\n'))
        return std::nullopt;
    TransactionRecord record;
    bool sawState = false;
    bool sawPpam = false;
    while (!text.empty()) {
        // A newline is found each time round: the text ended with one at the start, and each pass
        // removes one whole line. So end + 1 never runs past the text.
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!sawState) {
            if (line != kInstallState)
                return std::nullopt;
            sawState = true;
        } else if (!sawPpam) {
            if (line != "updatesPpam=true" && line != "updatesPpam=false")
                return std::nullopt;
            record.updatesPpam = line.ends_with("true");
            sawPpam = true;
        } else if (line.starts_with(kNewLine) || line.starts_with(kOldLine)) {
            const std::string_view rest = line.substr(kNewLine.size());
            // The last space is the separator, because a digest has none and a name may. "My
            // Lib.bin" followed by a space and a digest yields the name "My Lib.bin". A space at
            // position 0 would mean an empty name and is refused.
            const std::size_t space = rest.rfind(' ');
            if (space == std::string_view::npos || space == 0 || !isDigest(rest.substr(space + 1)))
                return std::nullopt;
            auto& digests = line.starts_with(kNewLine) ? record.fresh : record.replaced;
            // A name that occurs twice under the same prefix keeps the later digest.
            digests[std::string(rest.substr(0, space))] = std::string(rest.substr(space + 1));
        } else {
            return std::nullopt;
        }
    }
    // Catches a text that ends after the state line, and a record without the library, which
    // install() copies before the other items.
    if (!sawPpam || !record.fresh.contains(std::string(kAddinLibraryFileName)))
        return std::nullopt;
    return record;
}

// Returns a failed read as an error and drops the partly fed hash, so that callers can choose:
// isUpdates in install() treats the failure as no match, while the recording of replaced files
// throws.
FileResult<std::string> regularFileSha256Hex(const fs::path& file) {
    platform::crypto::Sha256 hash;
    if (FileResult<void> read = platform::files::read_regular_file(
            file, kLargestDigestedFile,
            [&hash](std::span<const std::byte> block) { hash.update(block.data(), block.size()); });
        !read)
        return platform::fail(std::move(read).error());
    return hex(hash.finish());
}

// Can be repeated after a partial run: if the folder already has its finished name, the rename is
// skipped and only the removal is tried. False means that something is left on disk.
bool AddinUpdateInstaller::retireFolder(const Transaction& transaction, FileManager& fileManager) const {
    // Renamed first, in one step: a folder under the finished name is only removed, whatever a stop leaves
    // of it, and never read again.
    if (fileManager.item_exists(transaction.folder)) {
        if (FileResult<void> moved = fileManager.move_item(transaction.folder, transaction.finished());
            !moved) {
            logUpdaterFailure(log_, "Updater: Could not close an installation's folder; the next start does.",
                              moved.error());
            return false;
        }
        (void)fileManager.synchronize(transaction.folder.parent_path());
    }
    // A failed removal counts only while the finished folder still exists, so having nothing to
    // remove gives true.
    if (FileResult<void> removed = fileManager.remove_item(transaction.finished());
        !removed && fileManager.item_exists(transaction.finished())) {
        logUpdaterFailure(
            log_, "Updater: Could not remove the folder of a finished installation; the next start does.",
            removed.error());
        return false;
    }
    return true;
}

// Ends in one of three ways: success, an error result when a copy differs from the authorization,
// or an exception when a file operation fails. Up to the call of commit() the installed files are
// only read.
UpdaterResult<void> AddinUpdateInstaller::install(const AddinLibraryUpdateManifest& manifest,
                                                  const AddinUpdateInstallAuthorization& authorization,
                                                  FileManager& fileManager) const {
    // The folder lies in the installed library's own directory, so links and renames between the
    // two stay on one volume. The fresh UUID keeps it apart from a folder that an earlier attempt
    // left behind.
    const Transaction transaction =
        transactionIn(paths_.installedLibrary.parent_path() /
                          (std::string(kUpdateTransactionFolderPrefix) + newUppercaseUUID()),
                      updatesPpam(manifest));

    fileManager.create_directory(transaction.folder, true).value();
    // Closed however the installation ends, unless a rollback could not put everything back: the next
    // start then decides it.
    bool keepFolder = false;
    // Runs on each way out, thrown errors included. It reads keepFolder by reference and so sees
    // the value set after a rollback.
    const auto removeFolder = gsl::finally([&] {
        if (!keepFolder)
            (void)retireFolder(transaction, fileManager);
    });
    // A copy that fails ends the installation with nothing installed touched: its error is thrown on.
    // Each copy is checked against the digest agreed to before anything else is copied; the folder and
    // what was copied into it go with a denial. The digests recorded are those of the bytes written.
    TransactionRecord record;
    record.updatesPpam = transaction.updatesPpam;
    const auto copy = [&](const fs::path& from, const Transaction::Item& item,
                          const std::optional<std::string>& agreed) {
        std::string digest = copyHashing(from, transaction.fresh(item), fileManager);
        // A file without an agreed digest counts as a mismatch. Its digest still goes into the
        // record, but a denial returns before that is written.
        const bool matches = agreed && digest == *agreed;
        record.fresh[item.name] = std::move(digest);
        return matches;
    };
    bool copiesAuthorized = copy(stagedFile(paths_, kAddinLibraryFileName), transaction.items.front(),
                                 authorization.libraryDigest);
    // Item 0 is the library, so runtime file 0 is item 1. The loop ends at the first mismatch, and
    // a runtime file that the authorization does not list is denied without being copied.
    for (std::size_t i = 0; i < kAddinRuntimeFiles.size() && copiesAuthorized; ++i) {
        const auto agreed = authorization.runtimeFileDigests.find(std::string(kAddinRuntimeFiles[i]));
        copiesAuthorized =
            agreed != authorization.runtimeFileDigests.end() &&
            copy(stagedFile(paths_, kAddinRuntimeFiles[i]), transaction.items[i + 1], agreed->second);
    }
    // back() is the ppam only when the transaction updates it; otherwise it would name one of the
    // other items.
    if (copiesAuthorized && transaction.updatesPpam)
        copiesAuthorized =
            copy(paths_.stagedDirectory / kPpamFileName, transaction.items.back(), authorization.ppamDigest);
    if (!copiesAuthorized)
        return platform::fail(denyInstallation(authorization, manifest));
    // What each copy replaces, so that a start after a stop tells the library from before from the update's.
    for (const Transaction::Item& item : transaction.items) {
        // An item with nothing installed gets no old line. An installed file that cannot be read
        // throws here, while nothing has been moved yet.
        if (fileManager.item_exists(item.installed))
            record.replaced[item.name] = regularFileSha256Hex(item.installed).value();
    }

    log_.info("Updater: Starting transactional installation. version=" + manifest.version + ", build=" +
              manifest.build + ", updatesPpam=" + (transaction.updatesPpam ? "true" : "false") + ".");

    // The copies and the state that names them are on the disk before anything installed is touched.
    for (const Transaction::Item& item : transaction.items)
        fileManager.synchronize(transaction.fresh(item)).value();
    // The folder is synchronized twice. This call makes the names of the copies durable before the
    // state file mentions them, and the one after the write does the same for the state file's own
    // name. In another order, a stop could leave a record of copies that never reached the disk.
    fileManager.synchronize(transaction.folder).value();
    fileManager.write_atomically(transaction.state(), record.text()).value();
    fileManager.synchronize(transaction.folder).value();

    // Every copy was just taken: an item is the update's only by the digest of its copy.
    const auto isUpdates = [&record](const Transaction::Item& item, const fs::path& file) {
        const auto wanted = record.fresh.find(item.name);
        // A file that cannot be read has no digest and so does not count as the update's.
        const FileResult<std::string> digest = regularFileSha256Hex(file);
        return wanted != record.fresh.end() && digest && *digest == wanted->second;
    };
    if (FileResult<void> committed = commit(transaction, isUpdates, fileManager); !committed) {
        // Told before the rollback runs, as the failure passes on.
        logUpdaterFailure(log_, "Updater: Installation failed; rolling back installed artifacts.",
                          committed.error());
        // Has to be set before the throw below, because the folder is closed while the stack
        // unwinds. After an incomplete rollback the folder stays, with the record and whatever old
        // files it still holds.
        keepFolder = !rollback(transaction, fileManager);
        throw_error(committed.error());
    }
    return {};
}

// Works from the files it finds and not from a counter, so it can also finish a transaction that
// stopped halfway. For each item the fresh copy means still to do, the old file holds what was
// installed, and the none file says that nothing was. It returns at the first failure and leaves
// undoing to the caller.
FileResult<void> AddinUpdateInstaller::commit(const Transaction& transaction, const UpdateFileCheck& isUpdates,
                                              FileManager& fileManager) const {
    // An item whose copy is gone was moved in already only when what is installed is the update's: a copy
    // that went some other way leaves the file from before, or anything, in its place. Looked at before
    // anything moves.
    for (const Transaction::Item& item : transaction.items) {
        if (!fileManager.item_exists(transaction.fresh(item)) && !isUpdates(item, item.installed))
            return platform::fail(platform::files::FileError(
                "the installed file is not the update's, and its copy is gone", item.installed,
                std::make_error_code(std::errc::invalid_argument)));
    }
    for (const Transaction::Item& item : transaction.items) {
        const fs::path fresh = transaction.fresh(item);
        if (!fileManager.item_exists(fresh))
            continue;  // in place already, as looked at above
        const fs::path old = transaction.old(item);
        FileResult<void> done;
        if (fileManager.item_exists(item.installed)) {
            if (!fileManager.item_exists(old)) {
                // The link gives the installed file a second name while the first stays in use, so
                // there is no moment without an installed file. An old file that is already there
                // is kept, as it is the one from before.
                done = fileManager.link_item(item.installed, old);
                // The old name has to be on the disk before the replacement, or a stop could lose
                // the previous file.
                if (done)
                    done = fileManager.synchronize(transaction.folder);
            }
        } else if (!fileManager.item_exists(transaction.none(item))) {
            // An empty marker, since absence leaves no file to keep. Without it rollback() would
            // not take the new file out again.
            done = fileManager.write_atomically(transaction.none(item), "");
            if (done)
                done = fileManager.synchronize(transaction.folder);
        }
        if (done)
            done = fileManager.create_directory(item.installed.parent_path(), true);
        // This is the step that completes an item: the copy leaves the folder and takes the
        // installed name. It changes two directories, and both are synchronized after it.
        if (done)
            done = fileManager.replace_item(fresh, item.installed);
        if (done)
            done = fileManager.synchronize(item.installed.parent_path());
        if (done)
            done = fileManager.synchronize(transaction.folder);
        if (!done)
            return done;
    }
    // Reached only with all items in place. The old library is absent here if none was installed
    // before or if an earlier run has already moved it on.
    if (fileManager.item_exists(transaction.oldLibrary())) {
        if (FileResult<void> made =
                fileManager.create_directory(paths_.lastKnownGoodLibrary.parent_path(), true);
            !made)
            return made;
        // Until this succeeds the old library is still in the folder, so a failure can be returned
        // and rolled back. Afterwards rollback() would not find it there, which is why the step
        // below logs its failure and does not return it.
        if (FileResult<void> kept =
                fileManager.replace_item(transaction.oldLibrary(), paths_.lastKnownGoodLibrary);
            !kept)
            return kept;
        // Installed whether or not this reaches the disk now: a start that finds the old library back in
        // the folder makes it the last-known-good library again.
        if (FileResult<void> synchronized =
                fileManager.synchronize(paths_.lastKnownGoodLibrary.parent_path());
            !synchronized)
            logUpdaterFailure(log_, "Updater: The last-known-good library may not be on the disk yet.",
                              synchronized.error());
    }
    return {};
}

// Undoes the items in reverse and goes on after a failure, so that as much as possible is put
// back. An item whose copy was never moved in needs no change to its installed file.
bool AddinUpdateInstaller::rollback(const Transaction& transaction, FileManager& fileManager) const noexcept {
    // Runs one step and turns its outcome into a bool, logging an error result. Running out of
    // memory also counts as a failed step and does not leave this noexcept function.
    const auto attempt = [&](const std::string& what, const auto& operation) noexcept {
        try {
            const FileResult<void> done = operation();
            if (done)
                return true;
            logUpdaterFailure(log_, "Updater: Rollback could not " + what + ".", done.error());
        } catch (const std::bad_alloc&) {
            // Without memory for a step or its line, the rollback still goes on.
        }
        return false;
    };
    // Below, attempt() stands to the left of && complete, so it runs even when an earlier item has
    // failed. The other way round, the first failure would skip the remaining items.
    bool complete = true;
    for (auto item = transaction.items.rbegin(); item != transaction.items.rend(); ++item) {
        const fs::path fresh = transaction.fresh(*item);
        const fs::path old = transaction.old(*item);
        const fs::path place = item->installed.parent_path();
        // In a reverse walk the element before rend() is items.front(), which is the library.
        const bool library = item == std::prev(transaction.items.rend());
        if (fileManager.item_exists(old)) {
            // The installed file back under its name (nothing happens when it was never replaced: both names
            // are one file then). A file other than the library keeps a second name of the update's copy
            // first: a stop before the library goes back leaves the update's library installed, and the
            // next start finishes with it.
            complete = attempt("put back " + item->installed.string(),
                               [&] {
                                   // Starts out as a success, so the replacement goes ahead when
                                   // no second name is needed.
                                   FileResult<void> done;
                                   if (!library && !fileManager.item_exists(fresh) &&
                                       fileManager.item_exists(item->installed)) {
                                       done = fileManager.link_item(item->installed, fresh);
                                       if (done)
                                           done = fileManager.synchronize(transaction.folder);
                                   }
                                   if (done)
                                       done = fileManager.replace_item(old, item->installed);
                                   // The directory is synchronized only after a successful
                                   // replacement; otherwise the first error is passed on.
                                   return done ? fileManager.synchronize(place) : done;
                               }) &&
                       complete;
        } else if (fileManager.item_exists(transaction.none(*item)) && !fileManager.item_exists(fresh) &&
                   fileManager.item_exists(item->installed)) {
            // Nothing was there before: the new file would pair with the old library.
            complete = attempt("take out " + item->installed.string(),
                               [&] {
                                   // Moved back under its fresh name and not deleted, so the
                                   // folder holds the copy again and commit() could still install
                                   // it later.
                                   FileResult<void> done = fileManager.move_item(item->installed, fresh);
                                   return done ? fileManager.synchronize(place) : done;
                               }) &&
                       complete;
        }
    }
    // On false, install() keeps the folder so that the next start can decide.
    return complete;
}

}  // namespace tavit::addin::updates
