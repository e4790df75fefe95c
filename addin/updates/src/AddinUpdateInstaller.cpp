#include "tavit/addin/updates/AddinUpdateInstaller.h"

#include <exception>
#include <new>
#include <utility>

#include <gsl/util>

#include "tavit/addin/updates/AddinUpdateStager.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/crypto/Hex.h"
#include "tavit/crypto/Sha256.h"

namespace tavit::addin::updates {

namespace fs = std::filesystem;
using platform::files::FileManager;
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

}  // namespace

std::string sha256Hex(const fs::path& file) {
    const platform::crypto::Sha256Digest digest = platform::crypto::sha256_of_file(file);
    return platform::crypto::to_hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

AddinUpdateInstaller::AddinUpdateInstaller(platform::log::Logger log, std::int64_t currentBuild,
                                           std::string expectedAddinCodeIdentity, AddinUpdatePaths paths,
                                           CodeSignatureValidator validateCodeSignature)
    : log_(std::move(log)),
      currentBuild_(currentBuild),
      expectedAddinCodeIdentity_(std::move(expectedAddinCodeIdentity)),
      paths_(std::move(paths)),
      validateCodeSignature_(std::move(validateCodeSignature)) {
    if (!validateCodeSignature_)
        throw std::invalid_argument("AddinUpdateInstaller needs a code-signature check");
}

bool AddinUpdateInstaller::updatesPpam(const AddinLibraryUpdateManifest& manifest) const {
    return manifest.addinCodeIdentity != expectedAddinCodeIdentity_;
}

std::optional<AddinUpdateInstallAuthorization> AddinUpdateInstaller::installAuthorizationForStagedPayload(
    FileManager& fileManager) const {
    const fs::path manifestURL = stagedFile(paths_, kUpdateManifestFileName);
    if (!fileManager.item_exists(manifestURL))
        return std::nullopt;
    const AddinLibraryUpdateManifest manifest =
        decodeAddinLibraryUpdateManifest(fileManager.contents(manifestURL));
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
    const fs::path ppam = stagedDirectory / kPpamFileName;
    if (fileManager.item_exists(ppam))
        authorization.ppamDigest = sha256Hex(ppam);
    authorization.version = manifest.version;
    authorization.build = manifest.build;
    authorization.addinCodeIdentity = manifest.addinCodeIdentity;
    return authorization;
}

UpdaterResult<AddinLibraryUpdateManifest> AddinUpdateInstaller::loadStagedPayload(
    FileManager& fileManager) const {
    const auto refuse = [](FailureReason reason) {
        return platform::fail(AddinUpdaterError::verification(reason));
    };
    const fs::path manifestURL = stagedFile(paths_, kUpdateManifestFileName);
    if (!fileManager.item_exists(manifestURL))
        return refuse(FailureReason::invalidManifest);
    AddinLibraryUpdateManifest manifest = decodeAddinLibraryUpdateManifest(fileManager.contents(manifestURL));
    if (manifest.addin != kAddinLibraryFileName)
        return refuse(FailureReason::invalidArchive);
    const std::optional<std::int64_t> buildNumber = manifest.buildNumber();
    if (!buildNumber)
        return refuse(FailureReason::buildMismatch);
    if (currentBuild_ >= *buildNumber) {
        fileManager.remove_item(paths_.stagedDirectory);
        return refuse(FailureReason::buildMismatch);
    }
    if (!runtimeFilesStaged(paths_, fileManager))
        return refuse(FailureReason::missingArtifact);
    bool signedAll = static_cast<bool>(validateCodeSignature_(stagedFile(paths_, kAddinLibraryFileName)));
    for (const std::string_view runtimeFile : kAddinRuntimeFiles)
        signedAll = signedAll && validateCodeSignature_(stagedFile(paths_, runtimeFile));
    if (!signedAll)
        return refuse(FailureReason::invalidSignature);
    if (updatesPpam(manifest)) {
        const fs::path ppam = paths_.stagedDirectory / kPpamFileName;
        if (!fileManager.item_exists(ppam))
            return refuse(FailureReason::missingArtifact);
        UpdaterResult<std::string> identity = readPpamCodeIdentity(ppam);
        if (!identity)
            return platform::fail(std::move(identity).error());
        if (*identity != manifest.addinCodeIdentity)
            return refuse(FailureReason::codeIdentityMismatch);
    }
    return manifest;
}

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
    UpdaterResult<AddinLibraryUpdateManifest> loaded =
        platform::fail(AddinUpdaterError::verification(FailureReason::invalidManifest));
    try {
        loaded = loadStagedPayload(fileManager);
    } catch (const std::exception& error) {
        discard(error);
        throw;
    }
    if (!loaded) {
        discard(loaded.error());
        return platform::fail(std::move(loaded).error());
    }
    AddinLibraryUpdateManifest manifest = *std::move(loaded);

    // Everything but the digests of the library and what it loads now; those are checked on the copies the
    // transaction installs, so that their bytes are read and hashed once here, and what is installed is
    // what was agreed to.
    AddinUpdateInstallAuthorization staged;
    staged.version = manifest.version;
    staged.build = manifest.build;
    staged.addinCodeIdentity = manifest.addinCodeIdentity;
    staged.libraryDigest = authorization.libraryDigest;
    staged.runtimeFileDigests = authorization.runtimeFileDigests;
    const fs::path ppam = paths_.stagedDirectory / kPpamFileName;
    if (fileManager.item_exists(ppam))
        staged.ppamDigest = sha256Hex(ppam);
    if (staged != authorization)
        return platform::fail(denyInstallation(authorization, manifest));

    if (!fileManager.item_exists(paths_.installedLibrary)) {
        log_.error(
            "Updater: Installation cannot start because the active add-in library is missing; preserving the "
            "staged update and LastKnownGoodState.");
        return platform::fail(AddinUpdaterError::installation(FailureReason::installedArtifactMissing));
    }

    if (UpdaterResult<void> installed = install(manifest, authorization, fileManager); !installed)
        return platform::fail(std::move(installed).error());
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

UpdaterResult<void> AddinUpdateInstaller::install(const AddinLibraryUpdateManifest& manifest,
                                                  const AddinUpdateInstallAuthorization& authorization,
                                                  FileManager& fileManager) const {
    Transaction transaction;
    transaction.folder = paths_.installedLibrary.parent_path() /
                         (std::string(kUpdateTransactionFolderPrefix) + newUppercaseUUID());
    transaction.updatesPpam = updatesPpam(manifest);
    const bool p = transaction.updatesPpam;
    for (const std::string_view runtimeFile : kAddinRuntimeFiles) {
        const std::string name = fs::path(runtimeFile).filename().string();
        transaction.runtimeFiles.push_back({paths_.installedRuntimeFile(runtimeFile),
                                            transaction.folder / ("new-" + name),
                                            transaction.folder / ("old-" + name)});
    }

    fileManager.create_directory(transaction.folder, true);
    // Emptied however the installation ends; by then the rollback below has put back what it moved.
    const auto removeFolder =
        gsl::finally([&] { remove_item_ignoring_errors(transaction.folder, fileManager); });
    fileManager.copy_item(stagedFile(paths_, kAddinLibraryFileName), transaction.newLibrary());
    for (std::size_t i = 0; i < kAddinRuntimeFiles.size(); ++i)
        fileManager.copy_item(stagedFile(paths_, kAddinRuntimeFiles[i]), transaction.runtimeFiles[i].fresh);
    if (p)
        fileManager.copy_item(paths_.stagedDirectory / kPpamFileName, transaction.newPpam());
    bool copiesAuthorized = sha256Hex(transaction.newLibrary()) == authorization.libraryDigest;
    for (std::size_t i = 0; i < kAddinRuntimeFiles.size(); ++i) {
        const auto agreed = authorization.runtimeFileDigests.find(std::string(kAddinRuntimeFiles[i]));
        copiesAuthorized = copiesAuthorized && agreed != authorization.runtimeFileDigests.end() &&
                           sha256Hex(transaction.runtimeFiles[i].fresh) == agreed->second;
    }
    if (!copiesAuthorized)
        return platform::fail(denyInstallation(authorization, manifest));

    log_.info("Updater: Starting transactional installation. version=" + manifest.version + ", build=" +
              manifest.build + ", updatesPpam=" + (updatesPpam(manifest) ? "true" : "false") + ".");

    bool completed = false;
    const auto undo = gsl::finally([&] {
        if (!completed)
            rollback(transaction, fileManager);
    });
    try {
        if (fileManager.item_exists(paths_.lastKnownGoodLibrary)) {
            fileManager.move_item(paths_.lastKnownGoodLibrary, transaction.previousLastKnownGood());
            transaction.previousLastKnownGoodMovedAside = true;
        }
        fileManager.move_item(paths_.installedLibrary, transaction.oldLibrary());
        transaction.oldLibraryMovedAside = true;
        fileManager.move_item(transaction.newLibrary(), paths_.installedLibrary);
        transaction.newLibraryMovedIn = true;
        for (Transaction::RuntimeFile& runtimeFile : transaction.runtimeFiles) {
            if (fileManager.item_exists(runtimeFile.installed)) {
                fileManager.move_item(runtimeFile.installed, runtimeFile.old);
                runtimeFile.oldMovedAside = true;
            }
            fileManager.create_directory(runtimeFile.installed.parent_path(), true);
            fileManager.move_item(runtimeFile.fresh, runtimeFile.installed);
            runtimeFile.newMovedIn = true;
        }
        if (p) {
            if (fileManager.item_exists(paths_.installedPpam)) {
                fileManager.move_item(paths_.installedPpam, transaction.oldPpam());
                transaction.oldPpamMovedAside = true;
            }
            fileManager.move_item(transaction.newPpam(), paths_.installedPpam);
            transaction.newPpamMovedIn = true;
        }
        fileManager.create_directory(paths_.lastKnownGoodLibrary.parent_path(), true);
        fileManager.move_item(transaction.oldLibrary(), paths_.lastKnownGoodLibrary);
    } catch (const std::exception& error) {
        // Told before the rollback runs, as the failure passes on.
        logUpdaterFailure(log_, "Updater: Installation failed; rolling back installed artifacts.", error);
        throw;
    }
    completed = true;
    return {};
}

void AddinUpdateInstaller::rollback(const Transaction& transaction, FileManager& fileManager) const noexcept {
    // Only moves, never a removal: what stood in a place before the transaction goes back there, and a
    // place the transaction filled is emptied only into the transaction folder, so nothing is lost and the
    // library's place is left holding one library or the other.
    const auto tryMove = [&](const fs::path& from, const fs::path& to) noexcept {
        try {
            fileManager.move_item(from, to);
            return true;
        } catch (const std::exception& error) {
            try {
                logUpdaterFailure(
                    log_, "Updater: Rollback could not move " + from.string() + " to " + to.string() + ".",
                    error);
            } catch (const std::bad_alloc&) {
                // Without memory for the line, the rollback still goes on.
            }
            return false;
        }
    };
    // Puts `old` back into `place`, which now holds what `parked` names: `place` keeps the new item if the
    // old one cannot return.
    const auto swapBack = [&](const fs::path& place, const fs::path& parked, const fs::path& old) noexcept {
        if (tryMove(place, parked) && !tryMove(old, place))
            tryMove(parked, place);
    };

    // A file the library loads goes back with the library, so that the pair left in place matches.
    for (auto runtimeFile = transaction.runtimeFiles.rbegin(); runtimeFile != transaction.runtimeFiles.rend();
         ++runtimeFile) {
        if (runtimeFile->newMovedIn) {
            if (runtimeFile->oldMovedAside)
                swapBack(runtimeFile->installed, runtimeFile->fresh, runtimeFile->old);
            else
                tryMove(runtimeFile->installed, runtimeFile->fresh);
        } else if (runtimeFile->oldMovedAside) {
            if (!tryMove(runtimeFile->old, runtimeFile->installed))
                tryMove(runtimeFile->fresh, runtimeFile->installed);
        }
    }

    if (transaction.newPpamMovedIn) {
        if (transaction.oldPpamMovedAside) {
            swapBack(paths_.installedPpam, transaction.newPpam(), transaction.oldPpam());
        } else {
            // There was no package before; the new one would pair with the old library's other identity.
            tryMove(paths_.installedPpam, transaction.newPpam());
        }
    } else if (transaction.oldPpamMovedAside) {
        if (!tryMove(transaction.oldPpam(), paths_.installedPpam))
            tryMove(transaction.newPpam(), paths_.installedPpam);
    }

    if (transaction.newLibraryMovedIn) {
        swapBack(paths_.installedLibrary, transaction.newLibrary(), transaction.oldLibrary());
    } else if (transaction.oldLibraryMovedAside) {
        // The place is empty: the old library, or failing that the new one, which passed the same checks.
        // The package is treated alike above, so that PowerPoint finds one to load either way.
        if (!tryMove(transaction.oldLibrary(), paths_.installedLibrary))
            tryMove(transaction.newLibrary(), paths_.installedLibrary);
    }

    if (transaction.previousLastKnownGoodMovedAside)
        tryMove(transaction.previousLastKnownGood(), paths_.lastKnownGoodLibrary);
}

}  // namespace tavit::addin::updates
