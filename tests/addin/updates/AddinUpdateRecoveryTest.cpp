#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "InstallerFixture.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::updates {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using platform::files::FileManager;
using Outcome = AddinUpdateInstaller::RecoveryOutcome;
using Stop = FaultyFileManager::Stop;

class AddinUpdateRecoveryTest : public AddinUpdateInstallerTest {
  public:
    // The add-in folder before an update of the package and the extension, with a last-known-good library;
    // the authorization of the staged update.
    AddinUpdateInstallAuthorization prepare(bool extensionBefore = true) {
        fs::remove_all(root_ / "AddIn");
        writeFile(paths_.installedLibrary, kOldLibrary);
        if (extensionBefore)
            writeFile(installedExtension(), kOldExtension);
        writeFile(paths_.installedPpam, kOldPpam);
        writeFile(paths_.lastKnownGoodLibrary, kPreviousLastKnownGood);
        stage("12", kNewIdentity, kNewLibrary, kNewIdentity);
        return installer().installAuthorizationForStagedPayload().value();
    }

    // The installation with `files`; its failure is the file operation's.
    void install(FileManager& files) {
        const auto authorization = installer().installAuthorizationForStagedPayload().value();
        try {
            (void)installer().applyStagedUpdateIfAvailable(authorization, files);
        } catch (const fs::filesystem_error&) {
        }
    }

    // An installation stopped before its operation `stop` (after an I/O error at `failure`, when not 0).
    void stoppedInstallation(bool extensionBefore, int failure, int stop) {
        prepare(extensionBefore);
        FaultyFileManager files(failure ? std::set<int>{failure} : std::set<int>{}, stop, Stop::freeze);
        install(files);
    }

    Outcome recover(FileManager& files) {
        log_ = std::make_shared<platform::log::CaptureLogHandler>();
        return installer().recoverInterruptedInstallations(files);
    }

    // Whether the installed library and the files it loads are one build's, with what goes with each.
    bool onePair(bool extensionBefore) const {
        const std::string library = readFile(paths_.installedLibrary);
        if (library == kNewLibrary)
            return readFile(installedExtension()) == kNewExtension &&
                   readPpamCodeIdentity(paths_.installedPpam).value() == kNewIdentity &&
                   readFile(paths_.lastKnownGoodLibrary) == kOldLibrary;
        return library == kOldLibrary && fs::exists(installedExtension()) == extensionBefore &&
               (!extensionBefore || readFile(installedExtension()) == kOldExtension) &&
               readFile(paths_.installedPpam) == kOldPpam &&
               readFile(paths_.lastKnownGoodLibrary) == kPreviousLastKnownGood;
    }

    bool leftover() const {
        for (const auto& entry : fs::directory_iterator(paths_.installedLibrary.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(kUpdateTransactionFolderPrefix) ||
                name.starts_with(kUpdateFinishedFolderPrefix))
                return true;
        }
        return false;
    }

    bool logged(const std::string& part) const {
        for (const auto& record : log_->records()) {
            if (record.message.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    // A recovery that was itself stopped or failed: the library that runs keeps its file, and a pair that
    // the recovery calls whole is one.
    void expectRunningLibraryServed(Outcome outcome, const std::string& running, bool extensionBefore) {
        EXPECT_EQ(readFile(paths_.installedLibrary), running);
        if (outcome == Outcome::pairWhole) {
            EXPECT_TRUE(onePair(extensionBefore)) << "a pair of two builds called whole";
        }
    }

    // The clean start after it all: one pair, the running library's, and nothing of the installation.
    void expectOnePairAndNothingLeft(bool extensionBefore, const std::string& running) {
        FaultyFileManager files;
        EXPECT_EQ(recover(files), Outcome::pairWhole);
        EXPECT_TRUE(onePair(extensionBefore));
        EXPECT_EQ(readFile(paths_.installedLibrary), running);
        EXPECT_FALSE(leftover());
        if (running == kNewLibrary) {
            EXPECT_FALSE(logged("Discarded")) << "an installation that replaced the library called discarded";
        }
    }
};

// PowerPoint killed (or the power lost) at each file operation of an installation, of the rollback after a
// failed rename or link, and then at each file operation of the next start's recovery, or that recovery
// meeting an I/O error at each of them: the library that runs is never swapped under it, a pair the
// recovery calls whole is one build's, and the start after that ends with one pair and nothing left over.
TEST_F(AddinUpdateRecoveryTest, AStopOrAFaultAtAnyStepOfTheInstallationOrItsRecoveryEndsWithOnePair) {
    for (const bool extensionBefore : {true, false}) {
        SCOPED_TRACE(extensionBefore ? "an extension installed before" : "no extension installed before");
        prepare(extensionBefore);
        FaultyFileManager counting;
        install(counting);
        const int operationCount = static_cast<int>(counting.operations().size());
        ASSERT_TRUE(onePair(extensionBefore));
        std::map<int, int> operationsWithFailureAt{{0, operationCount}};
        for (int failure = 1; failure <= operationCount; ++failure) {
            const std::string& operation = counting.operations()[static_cast<std::size_t>(failure - 1)];
            if (!operation.starts_with("replace") && !operation.starts_with("link"))
                continue;
            prepare(extensionBefore);
            FaultyFileManager failing({failure});
            install(failing);
            operationsWithFailureAt[failure] = static_cast<int>(failing.operations().size());
        }

        for (const auto& [failure, operations] : operationsWithFailureAt) {
            for (int stop = failure + 1; stop <= operations; ++stop) {
                SCOPED_TRACE("failure at " + std::to_string(failure) + ", stopped before operation " +
                             std::to_string(stop) + " of " + std::to_string(operations));
                stoppedInstallation(extensionBefore, failure, stop);
                const std::string running = readFile(paths_.installedLibrary);
                ASSERT_TRUE(running == kOldLibrary || running == kNewLibrary) << running;
                FaultyFileManager counted;
                expectRunningLibraryServed(recover(counted), running, extensionBefore);
                expectOnePairAndNothingLeft(extensionBefore, running);
                const int recoveryOperations = static_cast<int>(counted.operations().size());

                for (int step = 1; step <= recoveryOperations; ++step) {
                    for (const bool stopped : {true, false}) {
                        SCOPED_TRACE((stopped ? "recovery stopped before its step "
                                              : "recovery failing at its step ") +
                                     std::to_string(step) + ": " +
                                     counted.operations()[static_cast<std::size_t>(step - 1)]);
                        stoppedInstallation(extensionBefore, failure, stop);
                        // A fault fails the step alone; a stop, every step from it on.
                        FaultyFileManager recovering(stopped ? std::set<int>{} : std::set<int>{step},
                                                     stopped ? step : 0, Stop::freeze);
                        expectRunningLibraryServed(recover(recovering), running, extensionBefore);
                        expectOnePairAndNothingLeft(extensionBefore, running);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavit::addin::updates
