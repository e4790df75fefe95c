/*
 * Drives the installation of a staged update against real files in a test folder. A test stages a
 * payload, takes an authorization that records its digests, and applies the update with that
 * authorization; the order matters, because whatever changes in between must be noticed. File
 * managers that alter a file, fail an operation or stop the process stand between the installer
 * and the disk. Comparing the tree before and after then shows whether an installation was
 * completed, rolled back or refused untouched.
 */
#include "tavit/addin/updates/AddinUpdateInstaller.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "InstallerFixture.h"

namespace tavit::addin::updates {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using platform::files::FileError;
using platform::files::FileManager;
using platform::files::FileResult;

TEST_F(AddinUpdateInstallerTest, AuthorizationPinsTheStagedFilesByTheirDigests) {
    EXPECT_FALSE(installer().installAuthorizationForStagedPayload());
    // Carries all the parts; the removals that follow take away one required file at a time, and
    // staging again restores it.
    stage("12", kNewIdentity, "abc", kNewIdentity);
    fs::remove(paths_.stagedDirectory / "libTavitAddin.dylib");
    EXPECT_FALSE(installer().installAuthorizationForStagedPayload());
    // A library without the extension it loads is no complete payload.
    stage("12", kNewIdentity, "abc", kNewIdentity);
    fs::remove(paths_.stagedDirectory / kExtensionPath);
    EXPECT_FALSE(installer().installAuthorizationForStagedPayload());

    stage("12", kNewIdentity, "abc", kNewIdentity);
    const auto authorization = installer().installAuthorizationForStagedPayload();
    ASSERT_TRUE(authorization);
    EXPECT_EQ(authorization->version, "1.15.0");
    EXPECT_EQ(authorization->build, "12");
    EXPECT_EQ(authorization->addinCodeIdentity, kNewIdentity);
    // The staged library holds just the text abc, so its digest can be written out here,
    // independent of the sha256Hex helper that the other digests are compared with.
    EXPECT_EQ(authorization->libraryDigest,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(authorization->runtimeFileDigests,
              (std::map<std::string, std::string>{
                  {kExtensionPath, sha256Hex(paths_.stagedDirectory / kExtensionPath)}}));
    EXPECT_EQ(authorization->ppamDigest, sha256Hex(paths_.stagedDirectory / "TavitAddin.ppam"));

    // A payload without a package can still be authorized. The missing digest records that there
    // was none, which lets a package added later count as a change.
    stage("12", kRunningIdentity, "abc");
    EXPECT_FALSE(installer().installAuthorizationForStagedPayload()->ppamDigest);
}

TEST_F(AddinUpdateInstallerTest, AStagedPayloadThatChangedAfterConsentIsDeniedAndKept) {
    // Each case alters one thing after the consent. The changed package still carries
    // kNewIdentity, so its digest, not its identity, has to give it away.
    const struct {
        const char* name;
        bool ppamAtConsent;
        // A plain function pointer takes only lambdas without captures, so the fixture is handed
        // in as an argument.
        void (*change)(AddinUpdateInstallerTest&);
    } cases[] = {
        {"library changed", true,
         [](AddinUpdateInstallerTest& t) {
             writeFile(t.paths_.stagedDirectory / "libTavitAddin.dylib", "other");
         }},
        {"extension changed", true,
         [](AddinUpdateInstallerTest& t) { writeFile(t.paths_.stagedDirectory / kExtensionPath, "other"); }},
        {"package changed", true,
         [](AddinUpdateInstallerTest& t) {
             writeFile(t.paths_.stagedDirectory / "TavitAddin.ppam",
                       ppamCarrying(kNewIdentity, t.root_ / "p.zip", "changed"));
         }},
        {"package added after a consent without one", false,
         [](AddinUpdateInstallerTest& t) {
             writeFile(t.paths_.stagedDirectory / "TavitAddin.ppam",
                       ppamCarrying(kNewIdentity, t.root_ / "p.zip"));
         }},
        {"build changed", true,
         [](AddinUpdateInstallerTest& t) { t.stage("13", kNewIdentity, kNewLibrary, kNewIdentity); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, or the count of exactly one warning below would include those
        // of earlier cases.
        log_ = std::make_shared<platform::log::CaptureLogHandler>();
        stage("12", kNewIdentity, kNewLibrary,
              c.ppamAtConsent ? std::optional<std::string>(kNewIdentity) : std::nullopt);
        const auto authorization = installer().installAuthorizationForStagedPayload().value();
        c.change(*this);
        // Taken after the change, not before it: the comparison must show that the installer
        // itself altered nothing and kept the staged files, although it refused them.
        const auto before = tree();

        const auto error = applyFailure(authorization);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, AddinUpdaterError::installation(FailureReason::authorizationMismatch));
        EXPECT_EQ(tree(), before);
        const auto warnings = messages(platform::log::Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0],
                  std::string("Updater: Installation denied because authorization does not match the "
                              "staged payload. authorizedBuild=12, stagedBuild=") +
                      (std::string(c.name) == "build changed" ? "13." : "12."));
    }
}

// The staged file changes just as the installation copies it (another writer, a disk that reads back
// otherwise): what the copy holds is checked, not what was read before, so nothing unagreed is installed.
TEST_F(AddinUpdateInstallerTest, AStagedFileThatChangesAsItIsCopiedIsDenied) {
    // Rewrites one chosen file right before it is copied. Until then the file on disk still
    // matches the authorization, so a comparison made before the copying cannot catch the change.
    class ChangingFileManager : public FileManager {
      public:
        explicit ChangingFileManager(fs::path changing) : changing_(std::move(changing)) {}
        FileResult<void> copy_item(const fs::path& from, const fs::path& to) override {
            change(from);
            return FileManager::copy_item(from, to);
        }
        // Both ways of copying are overridden, so the change happens whichever one the installer
        // uses. Here it comes before the base class reads the file, so the callback receives the
        // changed bytes.
        FileResult<void> copy_file_through(
            const fs::path& from, const fs::path& to,
            const std::function<void(std::span<const std::byte>)>& read) override {
            change(from);
            return FileManager::copy_file_through(from, to, read);
        }

      private:
        void change(const fs::path& from) const {
            if (from == changing_)
                writeFile(from, "unagreed bytes");
        }
        fs::path changing_;
    };
    // The library and the extension it loads are tried in turn, since each has its own digest in
    // the authorization.
    for (const char* changing : {"libTavitAddin.dylib", kExtensionPath}) {
        SCOPED_TRACE(changing);
        log_ = std::make_shared<platform::log::CaptureLogHandler>();
        stage("12", kNewIdentity, kNewLibrary, kNewIdentity);
        const auto authorization = installer().installAuthorizationForStagedPayload().value();
        ChangingFileManager files(paths_.stagedDirectory / changing);

        const auto error = applyFailure(authorization, files);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, AddinUpdaterError::installation(FailureReason::authorizationMismatch));
        // The refusal comes after copying has begun, so the installed files must be shown to hold
        // their old contents and the transaction folder to be gone.
        EXPECT_EQ(readFile(paths_.installedLibrary), kOldLibrary);
        EXPECT_EQ(readFile(installedExtension()), kOldExtension);
        EXPECT_EQ(readFile(paths_.installedPpam), kOldPpam);
        EXPECT_FALSE(transactionFolderLeft());
        EXPECT_TRUE(fs::exists(paths_.stagedDirectory / changing));
    }
}

TEST_F(AddinUpdateInstallerTest, InstallsAndKeepsTheActiveLibraryAsLastKnownGood) {
    // The flags say what is staged and what is already installed. The last one defaults to true,
    // so only the final case, which lacks an extension, spells it out.
    const struct {
        const char* name;
        const char* identity;
        bool stagedPpam;
        bool installedPpam;
        bool lastKnownGood;
        bool installedExtension = true;
    } cases[] = {
        {"same identity, package staged anyway", kRunningIdentity, true, true, true},
        {"new identity, first update", kNewIdentity, true, true, false},
        {"new identity, no package installed", kNewIdentity, true, false, true},
        {"no extension installed before", kRunningIdentity, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_ = std::make_shared<platform::log::CaptureLogHandler>();
        // Clears what the previous case installed; a leftover package or last-known-good library
        // would otherwise hide that this case starts without one.
        fs::remove_all(root_ / "AddIn");
        writeFile(paths_.installedLibrary, kOldLibrary);
        if (c.installedExtension)
            writeFile(installedExtension(), kOldExtension);
        if (c.installedPpam)
            writeFile(paths_.installedPpam, kOldPpam);
        if (c.lastKnownGood)
            writeFile(paths_.lastKnownGoodLibrary, kPreviousLastKnownGood);
        stage("12", c.identity, kNewLibrary,
              c.stagedPpam ? std::optional<std::string>(kNewIdentity) : std::nullopt);
        // Read before the installation, which removes the staged folder. The value is used only
        // where the package is to be replaced.
        const std::string stagedPpam = readFile(paths_.stagedDirectory / "TavitAddin.ppam");
        const auto authorization = installer().installAuthorizationForStagedPayload().value();

        const AddinUpdateInstallOutcome outcome =
            installer().applyStagedUpdateIfAvailable(authorization).value();

        ASSERT_TRUE(outcome.installedManifest);
        EXPECT_EQ(outcome.installedManifest->build, "12");
        EXPECT_EQ(readFile(paths_.installedLibrary), kNewLibrary);
        EXPECT_EQ(readFile(installedExtension()), kNewExtension);
        // The library that was active becomes the last-known-good one, whether or not an earlier
        // one was there to be overwritten.
        EXPECT_EQ(readFile(paths_.lastKnownGoodLibrary), kOldLibrary);
        // The package is replaced only when the code identity differs from the running one. In the
        // first case a package is staged with an unchanged identity, and the installed package
        // must stay as it was.
        const bool replaced = std::string(c.identity) != kRunningIdentity;
        if (replaced) {
            EXPECT_EQ(readFile(paths_.installedPpam), stagedPpam);
        } else {
            EXPECT_EQ(readFile(paths_.installedPpam), kOldPpam);
        }
        EXPECT_FALSE(fs::exists(paths_.stagedDirectory));
        EXPECT_FALSE(transactionFolderLeft());
        // Only the installed files and the last-known-good library are left in the add-in folder.
        EXPECT_EQ(tree().size(), 4u);
        EXPECT_EQ(
            messages(platform::log::Level::info).at(0),
            std::string(
                "Updater: Starting transactional installation. version=1.15.0, build=12, updatesPpam=") +
                (replaced ? "true." : "false."));
        EXPECT_EQ(messages(platform::log::Level::info).at(1),
                  "Updater: Transactional installation completed. version=1.15.0, build=12.");
    }
}

TEST_F(AddinUpdateInstallerTest, AFailingFileOperationAtAnyStepLeavesALoadableLibrary) {
    // A clean run, to count the operations a fault can hit.
    FaultyFileManager counting;
    ASSERT_TRUE(installer().applyStagedUpdateIfAvailable(prepare(), counting));
    const std::size_t operationCount = counting.operations().size();
    // Guards against a loop that passes by testing too little: were the operations no longer
    // routed through the given file manager, the count would drop.
    ASSERT_GE(operationCount, 14u);

    for (int n = 1; n <= static_cast<int>(operationCount); ++n) {
        // A single fault tests the rollback. The pair also fails the operation right after it, so
        // for n = 5 operations 5 and 6 fail and the handling of the first fault is itself
        // disturbed.
        for (const std::set<int>& faults : {std::set<int>{n}, std::set<int>{n, n + 1}}) {
            SCOPED_TRACE("fault at " + counting.operations()[n - 1] +
                         (faults.size() > 1 ? " and the next" : ""));
            // The state is built anew for each run, since the run before may have installed the
            // update or left it half rolled back.
            const auto authorization = prepare();
            const auto before = tree();
            FaultyFileManager files(faults);
            // A failed run may report no installed manifest or throw a filesystem error. An
            // exception of another type is not caught here and fails the test.
            bool installed = true;
            try {
                installed = installer()
                                .applyStagedUpdateIfAvailable(authorization, files)
                                .value()
                                .installedManifest.has_value();
            } catch (const fs::filesystem_error&) {
                installed = false;
            }
            // Never an empty place for the library, and never a library the update did not bring or find.
            const std::string library = readFile(paths_.installedLibrary);
            EXPECT_TRUE(library == kOldLibrary || library == kNewLibrary) << library;
            EXPECT_TRUE(fs::exists(paths_.installedPpam));
            EXPECT_TRUE(fs::exists(installedExtension()));
            // After two faults a full rollback cannot be demanded, so only the checks above apply:
            // a library that is the old or the new one, and a package and an extension in place.
            if (faults.size() > 1)
                continue;
            // A fault does not have to prevent the installation. If it is reported as done,
            // though, it must be complete, including the saved old library.
            if (installed) {
                EXPECT_EQ(library, kNewLibrary);
                EXPECT_EQ(readFile(installedExtension()), kNewExtension);
                EXPECT_EQ(readFile(paths_.lastKnownGoodLibrary), kOldLibrary);
            } else {
                // A single fault is rolled back whole: the add-in folder as it was, the staged update kept.
                EXPECT_EQ(tree(), before);
                EXPECT_FALSE(transactionFolderLeft());
            }
        }
    }
}

// PowerPoint killed, or the power lost, at any point of an installation (also while a failure rolls it
// back): the next start finds the library and the files it loads as one build's, the old one or the new
// one, with what goes with it, and nothing of the installation is left.
TEST_F(AddinUpdateInstallerTest, AnInstallationStoppedAtAnyPointIsFinishedOrUndoneAtTheNextStart) {
    // Also when the update brings the first extension: undone, it takes that out again.
    for (const bool extensionBefore : {true, false}) {
        SCOPED_TRACE(extensionBefore ? "an extension installed before" : "no extension installed before");
        FaultyFileManager counting;
        ASSERT_TRUE(installer().applyStagedUpdateIfAvailable(prepare(extensionBefore), counting));
        const int operationCount = static_cast<int>(counting.operations().size());
        // With a failure of a rename or a link, the rollback's own operations follow it.
        std::map<int, int> operationsWithFailureAt{{0, operationCount}};
        for (int failure = 1; failure <= operationCount; ++failure) {
            const std::string& operation = counting.operations()[static_cast<std::size_t>(failure - 1)];
            if (!operation.starts_with("replace") && !operation.starts_with("link"))
                continue;
            FaultyFileManager failing({failure});
            const auto authorization = prepare(extensionBefore);
            try {
                (void)installer().applyStagedUpdateIfAvailable(authorization, failing);
            } catch (const fs::filesystem_error&) {
            }
            // The count has to be measured, because the failure cuts the normal sequence short and
            // adds the operations of the rollback.
            operationsWithFailureAt[failure] = static_cast<int>(failing.operations().size());
        }

        for (const auto& [failure, operations] : operationsWithFailureAt) {
            // Stops up to the failing operation would repeat the run without a failure, so they
            // are skipped. With a failure at 5 and 20 operations in total, the stops are 6 to 20;
            // with no failure they start at 1.
            for (int stop = failure + 1; stop <= operations; ++stop) {
                SCOPED_TRACE("failure at " + std::to_string(failure) + ", stopped before operation " +
                             std::to_string(stop) + " of " + std::to_string(operations));
                const auto authorization = prepare(extensionBefore);
                // The installation runs in a child process so that it can end abruptly while the
                // test lives on. The child's memory is a copy, but its changes on disk are seen by
                // the parent.
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                // The child must not return into the test framework. _exit also skips destructors
                // and exit handlers, so the child does not clean up the fixture that the parent
                // still needs.
                if (child == 0) {
                    FaultyFileManager files(failure ? std::set<int>{failure} : std::set<int>{}, stop);
                    try {
                        (void)installer().applyStagedUpdateIfAvailable(authorization, files);
                    } catch (const fs::filesystem_error&) {
                    }
                    ::_exit(1);  // not stopped: the count of operations was wrong
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                // Status 0 is the sign that the file manager ended the process at the chosen
                // operation; the child's own exit with 1 means the stop was never reached.
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                // Noted before the recovery, which removes the folder. It tells whether the
                // stopped installation had left anything to finish or undo.
                const bool folderLeft = transactionFolderLeft();

                FaultyFileManager next;
                installer().recoverInterruptedInstallations(next);

                const std::string library = readFile(paths_.installedLibrary);
                // Either outcome is allowed, but the library decides which one the other files
                // must match: a new library with an old extension or package would be a mixed
                // build.
                if (library == kNewLibrary) {
                    EXPECT_EQ(readFile(installedExtension()), kNewExtension);
                    EXPECT_EQ(readPpamCodeIdentity(paths_.installedPpam).value(), kNewIdentity);
                    EXPECT_EQ(readFile(paths_.lastKnownGoodLibrary), kOldLibrary);
                } else {
                    EXPECT_EQ(library, kOldLibrary);
                    // When the update brought the first extension, undoing it means deleting the
                    // file, as there is no old one to put back.
                    EXPECT_EQ(fs::exists(installedExtension()), extensionBefore);
                    if (extensionBefore) {
                        EXPECT_EQ(readFile(installedExtension()), kOldExtension);
                    }
                    EXPECT_EQ(readFile(paths_.installedPpam), kOldPpam);
                    EXPECT_EQ(readFile(paths_.lastKnownGoodLibrary), kPreviousLastKnownGood);
                }
                EXPECT_FALSE(transactionFolderLeft());
                // The staged update is used up whether the recovery finished the installation or
                // undid it. Where no transaction folder was left, it may still be staged.
                if (folderLeft) {
                    EXPECT_FALSE(fs::exists(paths_.stagedDirectory)) << "the staged update is consumed";
                }
                // Nothing but the installed files, their last-known-good library and what is staged.
                std::size_t staged = 0;
                for (const auto& [path, contents] : tree())
                    staged += path.starts_with("Application Support") ? 1 : 0;
                // Four files are the library, extension, package and last-known-good library.
                // Three remain only if the update was undone and there was no extension before.
                EXPECT_EQ(tree().size() - staged, extensionBefore || library == kNewLibrary ? 4u : 3u);
            }
        }
    }
}

TEST_F(AddinUpdateInstallerTest, AMissingActiveLibraryIsRefusedWithNothingTouched) {
    stage("12", kNewIdentity, kNewLibrary, kNewIdentity);
    writeFile(paths_.lastKnownGoodLibrary, kPreviousLastKnownGood);
    const auto authorization = installer().installAuthorizationForStagedPayload().value();
    // Removed after the authorization was taken, so the payload still matches it and the missing
    // library is the reason for the refusal.
    fs::remove(paths_.installedLibrary);
    const auto before = tree();

    FaultyFileManager files;
    const auto error = applyFailure(authorization, files);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AddinUpdaterError::installation(FailureReason::installedArtifactMissing));
    EXPECT_EQ(tree(), before);
    // An unchanged tree could also result from a rollback. The empty list shows that no operation
    // was attempted through the file manager.
    EXPECT_TRUE(files.operations().empty());
    EXPECT_FALSE(transactionFolderLeft());
}

TEST_F(AddinUpdateInstallerTest, AStagedPayloadThatFailsValidationIsDiscarded) {
    // Each case spoils one property. Build 12 is accepted in the other tests and 11 is refused
    // here as not newer, so the fixture's running build has to stay at 11. A new identity needs a
    // package that carries the same identity; an unchanged one can do without.
    const struct {
        const char* name;
        const char* build;
        const char* identity;
        const char* library;
        std::optional<std::string> ppamIdentity;
        const char* addin;
        FailureReason reason;
        const char* extension = kNewExtension;
    } cases[] = {
        {"other file name",
         "12",
         kRunningIdentity,
         kNewLibrary,
         {},
         "libOther.dylib",
         FailureReason::invalidArchive},
        {"build not a number",
         "12b",
         kRunningIdentity,
         kNewLibrary,
         {},
         "libTavitAddin.dylib",
         FailureReason::buildMismatch},
        {"build not newer",
         "11",
         kRunningIdentity,
         kNewLibrary,
         {},
         "libTavitAddin.dylib",
         FailureReason::buildMismatch},
        {"unsigned",
         "12",
         kRunningIdentity,
         "unsigned library",
         {},
         "libTavitAddin.dylib",
         FailureReason::invalidSignature},
        {"package missing",
         "12",
         kNewIdentity,
         kNewLibrary,
         {},
         "libTavitAddin.dylib",
         FailureReason::missingArtifact},
        {"package of another identity", "12", kNewIdentity, kNewLibrary, "identity-other",
         "libTavitAddin.dylib", FailureReason::codeIdentityMismatch},
        {"unsigned extension",
         "12",
         kRunningIdentity,
         kNewLibrary,
         {},
         "libTavitAddin.dylib",
         FailureReason::invalidSignature,
         "unsigned extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_ = std::make_shared<platform::log::CaptureLogHandler>();
        stage(c.build, c.identity, c.library, c.ppamIdentity, c.addin, c.extension);
        // Taken from the faulty payload itself, so the digests agree and it is the validation that
        // fails, not the comparison with the authorization.
        const auto authorization = installer().installAuthorizationForStagedPayload().value();

        const auto error = applyFailure(authorization);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, AddinUpdaterError::verification(c.reason));
        // Unlike a payload that no longer matches its authorization, one that fails validation is
        // deleted, so it is not tried again at a later installation.
        EXPECT_FALSE(fs::exists(paths_.stagedDirectory));
        EXPECT_EQ(readFile(paths_.installedLibrary), kOldLibrary);
        EXPECT_EQ(readFile(installedExtension()), kOldExtension);
        const auto errors = log_->records();
        // Counts the records of every level, so this also shows that the message about starting an
        // installation was not logged.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, "Updater: Staged update validation failed; discarding it. ERROR=" +
                                         error->logDescription());
        EXPECT_EQ(errors[0].metadata.at("Error").string(), error->logDescription());
    }
}

TEST_F(AddinUpdateInstallerTest, NothingStagedIsNoUpdateWithoutComparingTheAuthorization) {
    // An empty authorization could match no payload, so success here shows that the absence of a
    // staged update is settled first and is an ordinary outcome, not an error.
    const auto before = tree();
    EXPECT_EQ(installer().applyStagedUpdateIfAvailable(AddinUpdateInstallAuthorization{}).value(),
              AddinUpdateInstallOutcome::noUpdate());
    EXPECT_EQ(tree(), before);
    const auto records = log_->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, platform::log::Level::debug);
    EXPECT_EQ(records[0].message, "Updater: No staged add-in library is available for installation.");
}

}  // namespace
}  // namespace tavit::addin::updates
