/*
 * Checks that an installed library and its web extension are treated as one pair. A table puts the
 * add-in folder into whole, mixed or interrupted states, starts the library twice over each, and
 * compares the answer, the log and what is left on disk. The interrupted states come from the
 * installer itself: one run records its file operations, and a second is stopped just before a
 * chosen one. Two further tests look at the parts beneath: a commit that meets a missing copy, and
 * the byte checks that match an extension to a digest and read its build.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "InstallerFixture.h"
#include "tavit/addin/updates/AddinWebExtensionPair.h"

namespace tavit::addin::updates {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using platform::files::FileManager;
using Stop = FaultyFileManager::Stop;

class AddinWebExtensionPairTest : public AddinUpdateInstallerTest {
  public:
    // The installed files of one build, each, with the last-known-good library from before.
    void installed(const char* library, const char* extension) {
        fs::remove_all(root_ / "AddIn");
        writeFile(paths_.installedLibrary, library);
        writeFile(installedExtension(), extension);
        writeFile(paths_.installedPpam, kOldPpam);
        writeFile(paths_.lastKnownGoodLibrary, kPreviousLastKnownGood);
    }

    // An installation of build 12 stopped before its first operation that starts with `operation`.
    void stoppedBefore(const std::string& operation) {
        // The first run has no faults and goes to its end just to record the names of its
        // operations. The folder is then prepared afresh, because the second run must start from
        // the same files to ask for the same operations in the same order.
        prepare();
        FaultyFileManager counting;
        install(counting);
        const auto& operations = counting.operations();
        const auto found = std::find_if(operations.begin(), operations.end(),
                                        [&](const std::string& name) { return name.starts_with(operation); });
        // A failed assertion leaves this helper, not the test that called it, so the caller goes
        // on with a finished installation.
        ASSERT_NE(found, operations.end()) << operation;
        prepare();
        // The index is counted from 0 and the stop from 1, hence the added one: a match at index 6
        // gives stop 7, so six operations are done and the seventh is not. Freezing makes the
        // later ones fail too, so the installer cannot tidy up or roll back after the stop.
        FaultyFileManager stopping({}, static_cast<int>(found - operations.begin()) + 1, Stop::freeze);
        install(stopping);
    }

    void install(FileManager& files) {
        // Taken outside the try, so a staged payload that gets no authorization is not mistaken
        // for a stopped installation. The outcome below is dropped, as callers look at the files
        // left on disk.
        const auto authorization = installer().installAuthorizationForStagedPayload().value();
        try {
            (void)installer().applyStagedUpdateIfAvailable(authorization, files);
        } catch (const fs::filesystem_error&) {
        }
    }

    // Gives an empty path when nothing matches, which the table reads as no folder left. With
    // several matches the directory's order decides, so callers rely on there being one.
    fs::path folderStartingWith(std::string_view prefix) const {
        for (const auto& entry : fs::directory_iterator(paths_.installedLibrary.parent_path())) {
            if (entry.path().filename().string().starts_with(prefix))
                return entry.path();
        }
        return {};
    }

    // A start of the library installed now (build 12 for the update's, 11 otherwise), with the digest of
    // the extension it was built with: whether its web views may open, and every line it logged.
    bool start(std::vector<std::string>& lines) {
        // Replaced before the installer is made, since its logger takes this handler; the lines
        // then come from this start alone.
        log_ = std::make_shared<platform::log::CaptureLogHandler>();
        // The installed library's bytes decide which build is running, and the digest follows from
        // that build, not from the extension on disk. With library 12 beside extension 11 the
        // digest is that of extension 12, which is how a mixed pair shows.
        const bool update = readFile(paths_.installedLibrary) == kNewLibrary;
        FaultyFileManager files;
        const bool open =
            installer(update ? 12 : 11,
                      LibraryWebExtension{digestOf(update ? kNewExtension : kOldExtension), installedExtension()})
                .startWithOnePair(files);
        lines.clear();
        for (const auto& record : log_->records())
            lines.push_back(record.message);
        return open;
    }
};

bool anyHas(const std::vector<std::string>& lines, std::string_view part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Whatever the add-in folder holds, a start opens web views only over one build's library and extension,
// read from the files: a mixed pair, with or without a folder left by an installation, keeps them closed
// with one error line naming both builds, and an installation's folder is finished only from copies that
// are provably the update's, leaving the rest for the app's repair. The next start says the same.
TEST_F(AddinWebExtensionPairTest, WebViewsOpenOnlyOverOneBuildsLibraryAndExtension) {
    constexpr const char* kStaleState = "rollback\nupdatesPpam=false\n";
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and reach the fixture through
        // the argument.
        void (*leave)(AddinWebExtensionPairTest& t);
        bool open;
        // The builds the error line names, library first; none for a whole pair.
        const char* builds;
        // Whether the start finishes an installation; whether a transaction folder is left afterwards.
        bool finished;
        bool folderLeft;
    } cases[] = {
        {"the old pair", [](AddinWebExtensionPairTest& t) { t.installed(kOldLibrary, kOldExtension); }, true,
         nullptr, false, false},
        {"the new pair", [](AddinWebExtensionPairTest& t) { t.installed(kNewLibrary, kNewExtension); }, true,
         nullptr, false, false},
        {"the new library with the old extension, no folder",
         [](AddinWebExtensionPairTest& t) { t.installed(kNewLibrary, kOldExtension); }, false,
         "libraryBuild=12, extensionBuild=11", false, false},
        {"the old library with the new extension, no folder",
         [](AddinWebExtensionPairTest& t) { t.installed(kOldLibrary, kNewExtension); }, false,
         "libraryBuild=11, extensionBuild=12", false, false},
        {"the new library with no extension, no folder",
         [](AddinWebExtensionPairTest& t) {
             t.installed(kNewLibrary, kOldExtension);
             fs::remove(t.installedExtension());
         },
         false, "libraryBuild=12, extensionBuild=none installed", false, false},
        {"the new library with the old extension, a finished installation's folder left",
         [](AddinWebExtensionPairTest& t) {
             t.installed(kNewLibrary, kOldExtension);
             writeFile(t.paths_.installedLibrary.parent_path() / ".TavitUpdateFinished-A" / "old-x", "x");
         },
         false, "libraryBuild=12, extensionBuild=11", false, false},
        {"the old library with the new extension, a finished installation's folder left",
         [](AddinWebExtensionPairTest& t) {
             t.installed(kOldLibrary, kNewExtension);
             writeFile(t.paths_.installedLibrary.parent_path() / ".TavitUpdateFinished-A" / "old-x", "x");
         },
         false, "libraryBuild=11, extensionBuild=12", false, false},
        {"the new library with the old extension, the installation's folder whole: finished",
         [](AddinWebExtensionPairTest& t) { t.stoppedBefore("replace new-libTavitWebExtension.so"); }, true,
         nullptr, true, false},
        {"a whole state that names an extension not the library's own",
         [](AddinWebExtensionPairTest& t) {
             // The stop falls after the library was replaced and before the extension was, so
             // library 12 is installed while the extension's copy still waits in the folder.
             t.stoppedBefore("replace new-libTavitWebExtension.so");
             const fs::path folder = t.folderStartingWith(kUpdateTransactionFolderPrefix);
             const std::string other = "Tavit web-process extension, build 99";
             writeFile(folder / "new-libTavitWebExtension.so", other);
             std::string state = readFile(folder / "state");
             const std::string line = "new libTavitWebExtension.so ";
             // Rewrites the digest recorded for the extension, 64 hex digits of SHA-256, so that
             // state and copy agree with each other. What remains to tell build 99 apart is the
             // digest the library was built with. The state has to contain this line for the
             // replacement to land in the right place.
             state.replace(state.find(line) + line.size(), 64, digestOf(other));
             writeFile(folder / "state", state);
         },
         false, "libraryBuild=12, extensionBuild=99", false, true},
        {"no state, the extension's copy gone, the old extension in place",
         [](AddinWebExtensionPairTest& t) {
             t.stoppedBefore("replace new-libTavitWebExtension.so");
             const fs::path folder = t.folderStartingWith(kUpdateTransactionFolderPrefix);
             fs::remove(folder / "state");
             // With neither state nor copy there is nothing to finish from, so the folder stays
             // and the pair remains mixed.
             fs::remove(folder / "new-libTavitWebExtension.so");
         },
         false, "libraryBuild=12, extensionBuild=11", false, true},
        {"an earlier build's rollback state, the extension's copy gone, the old extension in place",
         [](AddinWebExtensionPairTest& t) {
             t.stoppedBefore("replace new-libTavitWebExtension.so");
             const fs::path folder = t.folderStartingWith(kUpdateTransactionFolderPrefix);
             writeFile(folder / "state", kStaleState);
             fs::remove(folder / "new-libTavitWebExtension.so");
         },
         false, "libraryBuild=12, extensionBuild=11", false, true},
        {"no state, seven bytes planted as the extension's copy",
         [](AddinWebExtensionPairTest& t) {
             t.stoppedBefore("replace new-libTavitWebExtension.so");
             const fs::path folder = t.folderStartingWith(kUpdateTransactionFolderPrefix);
             fs::remove(folder / "state");
             // The copy exists but has no state to vouch for it, and its bytes do not match the
             // library's digest, so it must not be moved in.
             writeFile(folder / "new-libTavitWebExtension.so", "planted");
         },
         false, "libraryBuild=12, extensionBuild=11", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the update staged by an earlier row; rows that need one stage it again through
        // `prepare`.
        fs::remove_all(paths_.stagedDirectory);
        c.leave(*this);
        const std::string libraryBefore = readFile(paths_.installedLibrary);
        // Nothing is reset between the two starts, so the second sees what the first left: a
        // finished installation is not reported again, while a mixed pair gets its one error line
        // each time.
        for (const char* run : {"the start", "the next start"}) {
            SCOPED_TRACE(run);
            std::vector<std::string> lines;
            EXPECT_EQ(start(lines), c.open) << ::testing::PrintToString(lines);
            EXPECT_EQ(readFile(paths_.installedLibrary), libraryBefore) << "the running library stays";
            const auto naming = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("libraryBuild=") != std::string::npos;
            });
            EXPECT_EQ(naming, c.builds ? 1 : 0) << ::testing::PrintToString(lines);
            if (c.builds) {
                EXPECT_TRUE(anyHas(lines, c.builds)) << ::testing::PrintToString(lines);
            }
            EXPECT_EQ(anyHas(lines, "Finished an installation"), c.finished && run == std::string("the start"))
                << ::testing::PrintToString(lines);
            EXPECT_EQ(!folderStartingWith(kUpdateTransactionFolderPrefix).empty(), c.folderLeft);
            if (c.open) {
                const bool update = libraryBefore == kNewLibrary;
                EXPECT_EQ(readFile(installedExtension()), update ? kNewExtension : kOldExtension);
            }
        }
    }
}

// A commit that finds an item's copy gone takes it for moved in only when the installed file is the
// update's; otherwise it moves nothing, the library included, and says which file stopped it.
TEST_F(AddinWebExtensionPairTest, ACommitTakesAMissingCopyForMovedInOnlyOverTheUpdatesFile) {
    const struct {
        const char* name;
        const char* installedExtension;
        bool committed;
    } cases[] = {
        {"the update's extension installed", kNewExtension, true},
        {"the old extension installed", kOldExtension, false},
        {"seven bytes installed", "planted", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installed(kOldLibrary, c.installedExtension);
        const AddinUpdateInstaller::Transaction transaction =
            installer().transactionIn(paths_.installedLibrary.parent_path() / "transaction", false);
        // Only the library's copy is written. The extension's is absent, which is the situation
        // the commit has to judge from the installed file.
        writeFile(transaction.newLibrary(), kNewLibrary);
        const std::map<std::string, std::string> update{{"libTavitAddin.dylib", digestOf(kNewLibrary)},
                                                        {"libTavitWebExtension.so", digestOf(kNewExtension)}};
        // Compares by digest, and a file that does not exist is never the update's. An item
        // outside the map makes `at` throw instead of passing unnoticed.
        const auto isUpdates = [&](const AddinUpdateInstaller::Transaction::Item& item, const fs::path& file) {
            return fs::exists(file) && digestOf(readFile(file)) == update.at(item.name);
        };
        FaultyFileManager files;
        const platform::files::FileResult<void> committed = installer().commit(transaction, isUpdates, files);
        EXPECT_EQ(static_cast<bool>(committed), c.committed);
        EXPECT_EQ(readFile(paths_.installedLibrary), c.committed ? kNewLibrary : kOldLibrary);
        EXPECT_EQ(readFile(installedExtension()), c.installedExtension);
        if (!c.committed) {
            // The error points at the extension, although the library is the file with a copy
            // ready to move. The empty operation list shows that the items are checked before the
            // first change, so a refusal leaves no half-done pair.
            EXPECT_EQ(committed.error().code(), std::make_error_code(std::errc::invalid_argument));
            EXPECT_EQ(committed.error().path1(), installedExtension());
            EXPECT_TRUE(files.operations().empty()) << ::testing::PrintToString(files.operations());
        }
    }
}

// The extension an update installs carries its signature after its own bytes: it is still the one its
// library was built with, and no other bytes before the same block are.
TEST(AddinWebExtensionPair, AnExtensionIsItsLibrarysWithOrWithoutASignatureAfterIt) {
    const std::string extension = "Tavit web-process extension, build 3968 and its code";
    const std::string digest = AddinUpdateInstallerTest::digestOf(extension);
    // A block as long as it says, ending with its length and mark.
    std::string block = "TAVITSIG and what it signs";
    // Appends the length as four bytes, lowest first, and then the eight-byte mark. The length
    // covers the whole block, so 12 is added to the body: 26 characters give 38, written as 26 00
    // 00 00 in hex.
    const auto withLength = [](std::string body) {
        const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 12);
        for (int i = 0; i < 4; ++i)
            body += static_cast<char>((length >> (8 * i)) & 0xff);
        return body + "TAVITEND";
    };
    // The signed rows use the same block, so the bytes before it decide. In the row with an
    // overlong block the four bytes read as 0x7fffffff, far more than the file holds, so a reader
    // must compare the length with the size before cutting anything off.
    const struct {
        const char* name;
        std::string bytes;
        bool companion;
    } cases[] = {
        {"the extension", extension, true},
        {"the extension, signed", extension + withLength(block), true},
        {"another build's, signed", "Tavit web-process extension, build 3967 and its code" + withLength(block),
         false},
        {"the extension cut short", extension.substr(0, extension.size() - 1), false},
        {"a block longer than the file", extension + "\xff\xff\xff\x7fTAVITEND", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWebExtensionWithDigest(c.bytes, digest), c.companion);
    }
    EXPECT_EQ(webExtensionBuild(extension), "3968");
    // The words "build 12" are not enough without the mark before them.
    EXPECT_EQ(webExtensionBuild("no mark, build 12"), std::nullopt);
    // The first mark is followed by no digit, so the search has to go on to the second one and
    // give 77.
    EXPECT_EQ(webExtensionBuild(std::string(kWebExtensionBuildMark) + "x, " +
                                std::string(kWebExtensionBuildMark) + "77"),
              "77");
}

}  // namespace
}  // namespace tavit::addin::updates
