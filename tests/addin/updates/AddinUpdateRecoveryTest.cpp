#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <iterator>

#include "InstallerFixture.h"
#include "tavit/app/utils/AddinUpdateLeftovers.h"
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

    // The installation stopped just before its first operation that starts with `operation`.
    void stoppedBefore(const std::string& operation, bool extensionBefore = true) {
        prepare(extensionBefore);
        FaultyFileManager counting;
        install(counting);
        const auto& operations = counting.operations();
        const auto found = std::find_if(operations.begin(), operations.end(),
                                        [&](const std::string& name) { return name.starts_with(operation); });
        ASSERT_NE(found, operations.end()) << operation;
        stoppedInstallation(extensionBefore, 0, static_cast<int>(found - operations.begin()) + 1);
    }

    fs::path transactionFolder() const {
        for (const auto& entry : fs::directory_iterator(paths_.installedLibrary.parent_path())) {
            if (entry.path().filename().string().starts_with(kUpdateTransactionFolderPrefix))
                return entry.path();
        }
        ADD_FAILURE() << "no transaction folder";
        return {};
    }

    Outcome recover() {
        FaultyFileManager files;
        return recover(files);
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

// Which of a stopped installation's recovery steps the sweep below stops or fails: every one in the optimised
// tree. Under ThreadSanitizer each installation costs about a quarter of a second, and every step of every
// recovery would take the sweep past its limit: there it takes every fourth step, starting one further at
// each stop of the installation, so that any four neighbouring stops meet every step position of their
// recoveries between them, and every stop and failure of the installation itself is still met, each with
// its whole recovery and the clean start after it.
#if defined(__SANITIZE_THREAD__)
constexpr int kRecoveryStepStride = 4;
#else
constexpr int kRecoveryStepStride = 1;
#endif
bool sweepsRecoveryStep(int stop, int step) {
    return (step + stop) % kRecoveryStepStride == 0;
}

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

                if (failure > 0) {
                    // A second I/O error there instead of the stop: in the rollback, it leaves the folder.
                    SCOPED_TRACE("a second failure instead of the stop");
                    prepare(extensionBefore);
                    FaultyFileManager failing({failure, stop});
                    install(failing);
                    const std::string left = readFile(paths_.installedLibrary);
                    ASSERT_TRUE(left == kOldLibrary || left == kNewLibrary) << left;
                    expectOnePairAndNothingLeft(extensionBefore, left);
                }

                for (int step = 1; step <= recoveryOperations; ++step) {
                    if (!sweepsRecoveryStep(stop, step))
                        continue;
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

constexpr const char* kLibraryRename = "replace new-libTavitAddin.dylib";
constexpr const char* kExtensionRename = "replace new-libTavitWebExtension.so";

// A state emptied, cut short, garbled, missing or too long to read: the installed library decides from the
// copies in the folder, never a default; and a library that is neither the update's nor the one from
// before (replaced since) is left alone, with the files beside it.
TEST_F(AddinUpdateRecoveryTest, TheInstalledLibraryDecidesWhateverTheStateSays) {
    const struct {
        const char* name;
        const char* stopBefore;
        void (*damage)(const fs::path& state);
        const char* library;
        Outcome outcome;
        const char* line;
    } cases[] = {
        {"between the renames, state emptied", kExtensionRename, [](const fs::path& s) { writeFile(s, ""); },
         kNewLibrary, Outcome::pairWhole, "Finished an installation"},
        {"between the renames, state cut short", kExtensionRename,
         [](const fs::path& s) { writeFile(s, readFile(s).substr(0, readFile(s).size() / 2)); }, kNewLibrary,
         Outcome::pairWhole, "Finished an installation"},
        {"between the renames, state garbled", kExtensionRename,
         [](const fs::path& s) { writeFile(s, "rollback\nupdatesPpam=maybe\n\x01\x02"); }, kNewLibrary,
         Outcome::pairWhole, "Finished an installation"},
        {"between the renames, state missing", kExtensionRename, [](const fs::path& s) { fs::remove(s); },
         kNewLibrary, Outcome::pairWhole, "Finished an installation"},
        {"between the renames, state too long to read", kExtensionRename,
         [](const fs::path& s) {
             std::string text = readFile(s);
             while (text.size() <= kTransactionStateLimit)
                 text += text.substr(text.find("\nnew ") + 1);
             writeFile(s, text);
         },
         kNewLibrary, Outcome::pairWhole, "missing or unreadable"},
        {"before the library's rename, state missing", kLibraryRename,
         [](const fs::path& s) { fs::remove(s); }, kOldLibrary, Outcome::pairWhole,
         "Discarded an installation"},
        {"before the library's rename, state emptied", kLibraryRename,
         [](const fs::path& s) { writeFile(s, ""); }, kOldLibrary, Outcome::pairWhole,
         "Discarded an installation"},
        {"library replaced since, state whole", kExtensionRename,
         [](const fs::path& s) {
             writeFile(s.parent_path().parent_path() / "libTavitAddin.dylib", "repaired");
         },
         "repaired", Outcome::pairUncertain, "whose library is no longer installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stoppedBefore(c.stopBefore);
        const std::string extensionBefore = readFile(installedExtension());
        c.damage(transactionFolder() / "state");

        EXPECT_EQ(recover(), c.outcome);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(readFile(paths_.installedLibrary), c.library);
        if (c.library == std::string("repaired")) {
            EXPECT_EQ(readFile(installedExtension()), extensionBefore) << "nothing installed is touched";
        } else {
            EXPECT_TRUE(onePair(true));
        }
        EXPECT_FALSE(leftover());
        EXPECT_FALSE(fs::exists(paths_.stagedDirectory));
    }
}

// What a careless or hostile program leaves where the recovery looks: a link in place of the transaction
// folder, of a copy or of the state, and a FIFO as the state. Nothing outside the add-in folder changes,
// nothing blocks, the folder is left for the app's repair with an error line that names it, and the
// library runs without calling its pair whole.
TEST_F(AddinUpdateRecoveryTest, LinksAndSpecialFilesAreNeverFollowedOpenedOrMoved) {
    const fs::path decoy = root_ / "decoy";
    const auto decoyDigests = [&decoy] {
        std::map<std::string, std::string> digests;
        for (const auto& entry : fs::recursive_directory_iterator(decoy))
            digests[entry.path().string()] = entry.is_regular_file() ? sha256Hex(entry.path()) : "folder";
        return digests;
    };
    const struct {
        const char* name;
        void (*plant)(const fs::path& folder, const fs::path& decoy);
        const char* entry;
    } cases[] = {
        {"the folder a link to a folder outside",
         [](const fs::path& folder, const fs::path& decoy) {
             fs::rename(folder, decoy / "transaction");
             fs::create_directory_symlink(decoy / "transaction", folder);
         },
         ".TavitUpdateTransaction-"},
        {"a copy a link to a file outside",
         [](const fs::path& folder, const fs::path& decoy) {
             fs::remove(folder / "new-libTavitWebExtension.so");
             fs::create_symlink(decoy / "outside.so", folder / "new-libTavitWebExtension.so");
         },
         "new-libTavitWebExtension.so"},
        {"the state a link to a file outside",
         [](const fs::path& folder, const fs::path& decoy) {
             fs::copy_file(folder / "state", decoy / "state");
             fs::remove(folder / "state");
             fs::create_symlink(decoy / "state", folder / "state");
         },
         "state"},
        {"the state a FIFO",
         [](const fs::path& folder, const fs::path&) {
             fs::remove(folder / "state");
             ASSERT_EQ(::mkfifo((folder / "state").c_str(), 0600), 0);
         },
         "state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(decoy);
        writeFile(decoy / "outside.so", "a file outside the add-in folder");
        writeFile(decoy / "nested" / "keep", "kept");
        stoppedBefore(kExtensionRename);
        const fs::path folder = transactionFolder();
        c.plant(folder, decoy);
        const auto before = decoyDigests();
        const std::string extension = readFile(installedExtension());

        // On a thread of its own, so that a start that blocks fails here instead of at ctest's limit.
        auto recovering = std::async(std::launch::async, [this] { return recover(); });
        tavit::testing::requireWaitEnded(
            recovering.wait_for(tavit::testing::kWaitLimit) == std::future_status::ready, "the recovery",
            tavit::testing::kWaitLimit);
        EXPECT_EQ(recovering.get(), Outcome::pairUncertain);

        EXPECT_EQ(decoyDigests(), before);
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder))) << "left for the app's repair";
        EXPECT_EQ(readFile(paths_.installedLibrary), kNewLibrary);
        EXPECT_EQ(readFile(installedExtension()), extension);
        EXPECT_TRUE(logged(std::string("Refused to recover")));
        EXPECT_TRUE(logged(std::string("entry=") + c.entry));
        EXPECT_TRUE(fs::exists(paths_.stagedDirectory)) << "kept for the folder's recovery";
        fs::remove_all(folder);
    }
}

// A regular file planted in place of a copy, with other bytes than the recorded ones, is never installed:
// the folder is left for the app's repair, and the run keeps its web views closed.
TEST_F(AddinUpdateRecoveryTest, ACopyThatIsNotTheRecordedOneIsNeverInstalled) {
    stoppedBefore(kExtensionRename);
    writeFile(transactionFolder() / "new-libTavitWebExtension.so", "planted");

    EXPECT_EQ(recover(), Outcome::pairUncertain);
    EXPECT_EQ(readFile(installedExtension()), kOldExtension);
    EXPECT_TRUE(leftover());
    EXPECT_TRUE(logged("its copies are not the update's"));
}

// A stop as the finished folder goes, or as the staged update goes after it: the next start removes what
// is left and says so, and a staged update that no installation will use goes too.
TEST_F(AddinUpdateRecoveryTest, WhatAnEndedInstallationLeftIsRemovedAtTheNextStart) {
    const struct {
        const char* name;
        void (*leave)(AddinUpdateRecoveryTest& t);
        const char* line;
        bool stagedKept;
    } cases[] = {
        {"stopped as the finished folder is removed",
         [](AddinUpdateRecoveryTest& t) { t.stoppedBefore("remove .TavitUpdateFinished-"); },
         "Removed the folder of a finished installation", false},
        {"stopped as the staged update is removed",
         [](AddinUpdateRecoveryTest& t) { t.stoppedBefore("remove StagedUpdate"); },
         "not newer than the running library", false},
        {"a staged update cut short",
         [](AddinUpdateRecoveryTest& t) {
             t.prepare();
             fs::remove(t.paths_.stagedDirectory / "manifest.json");
         },
         "incomplete", false},
        {"a complete, newer staged update", [](AddinUpdateRecoveryTest& t) { t.prepare(); }, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave(*this);
        // The library that runs is the one the installation left.
        const std::int64_t running = readFile(paths_.installedLibrary) == kNewLibrary ? 12 : 11;
        AddinUpdateInstaller start(
            platform::log::Logger("AddinUpdateInstaller",
                                  log_ = std::make_shared<platform::log::CaptureLogHandler>()),
            running, kRunningIdentity, paths_, [](const fs::path&) -> UpdaterResult<void> { return {}; });
        for (int repeat = 0; repeat < 2; ++repeat) {
            FaultyFileManager files;
            EXPECT_EQ(start.recoverInterruptedInstallations(files), Outcome::pairWhole);
            EXPECT_FALSE(leftover());
            EXPECT_EQ(fs::exists(paths_.stagedDirectory), c.stagedKept);
        }
        if (c.line) {
            EXPECT_TRUE(logged(c.line));
        }
        EXPECT_FALSE(logged("Discarded")) << "a whole installation called discarded";
        EXPECT_TRUE(onePair(true));
    }
}

// PowerPoint stopped between the renames of the library and of its extension, then the app's repair, then
// PowerPoint's start: the repaired pair (the app's build) stays, and nothing of the update is left; also
// when the state was emptied, cut short or lost.
TEST_F(AddinUpdateRecoveryTest, TheAppsRepairIsNotUndoneByTheNextStart) {
    const struct {
        const char* name;
        void (*damage)(const fs::path& state);
    } cases[] = {
        {"state whole", [](const fs::path&) {}},
        {"state emptied", [](const fs::path& s) { writeFile(s, ""); }},
        {"state cut short", [](const fs::path& s) { writeFile(s, readFile(s).substr(0, 20)); }},
        {"state missing", [](const fs::path& s) { fs::remove(s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stoppedBefore(kExtensionRename);
        c.damage(transactionFolder() / "state");

        // The repair: what the update left goes first, then the app's pair is copied in.
        ASSERT_TRUE(app::utils::removeAddinUpdateLeftovers(
            paths_.installedLibrary.parent_path(), paths_.stagedDirectory, FileManager::default_manager()));
        writeFile(paths_.installedLibrary, "library of the app's build");
        writeFile(installedExtension(), "extension of the app's build");

        EXPECT_EQ(recover(), Outcome::pairWhole);
        EXPECT_EQ(readFile(paths_.installedLibrary), "library of the app's build");
        EXPECT_EQ(readFile(installedExtension()), "extension of the app's build");
        EXPECT_FALSE(leftover());
        EXPECT_FALSE(fs::exists(paths_.stagedDirectory));
    }
}

// The copies and the state are on the disk in that order: the folder's entries are flushed after the
// last copy and before the state that names them is written.
TEST_F(AddinUpdateRecoveryTest, TheCopiesAreFlushedBeforeTheStateIsWritten) {
    prepare();
    FaultyFileManager files;
    install(files);
    const auto& operations = files.operations();
    const auto state = std::find(operations.begin(), operations.end(), "write state");
    ASSERT_NE(state, operations.end());
    const auto lastCopy = std::find_if(
        std::make_reverse_iterator(state), operations.rend(),
        [](const std::string& op) { return op.starts_with("copy ") || op.starts_with("synchronize new-"); });
    ASSERT_NE(lastCopy, operations.rend());
    EXPECT_TRUE(std::any_of(lastCopy.base(), state, [](const std::string& op) {
        return op.starts_with(std::string("synchronize ") + std::string(kUpdateTransactionFolderPrefix));
    })) << "no flush of the folder between the copies and the state";
}

// A staged file that holds other bytes only while it is copied, and is then put back: the copy holds those
// bytes, and its digest is theirs, so the installation is denied.
TEST_F(AddinUpdateRecoveryTest, AStagedFileChangedOnlyWhileItIsCopiedIsDenied) {
    class SwappingFileManager : public FileManager {
      public:
        FileResult<void> copy_file_through(
            const fs::path& from, const fs::path& to,
            const std::function<void(std::span<const std::byte>)>& read) override {
            const std::string agreed = readFile(from);
            writeFile(from, "unagreed bytes");
            FileResult<void> copied = FileManager::copy_file_through(from, to, read);
            writeFile(from, agreed);
            return copied;
        }
    };
    const auto authorization = prepare();
    SwappingFileManager files;
    const auto error = applyFailure(authorization, files);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, AddinUpdaterError::installation(FailureReason::authorizationMismatch));
    EXPECT_EQ(readFile(paths_.installedLibrary), kOldLibrary);
    EXPECT_FALSE(leftover());
}

}  // namespace
}  // namespace tavit::addin::updates
