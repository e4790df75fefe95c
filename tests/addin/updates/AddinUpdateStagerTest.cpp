/*
 * Tests the stager that downloads an add-in package, checks it and swaps it into the staged
 * folder. A test packs signed libraries into an archive, serves it from a local HTTPS service and
 * wraps its address in a one-item feed, whose parsed candidate goes to the stager. Staging is a
 * coroutine started on a manually driven main loop with a background pool beside it; run() drives
 * the loop until capture() has stored the result or the exception in a StagingOutcome. Several
 * tests first stage a good package, then make a second staging fail and check that the first
 * payload is still in place.
 */
#include "tavit/addin/updates/AddinUpdateStager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>

#include "TestFiles.h"
#include "ZeroRuns.h"
#include "tavit/addin/updates/AddinUpdatePaths.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/codesign/CodeSignature.h"
#include "tavit/config/Deployment.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/TestCertificateAuthority.h"
#include "tavit/testing/Wait.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::addin::updates {
namespace {

using testing::kRunningIdentity;
using testing::kTeam;
using testing::readFile;

namespace fs = std::filesystem;
namespace async = platform::async;
namespace http = platform::http;
namespace zip = platform::zip;
using platform::url::Url;
using standins::service::AddinUpdateRoutes;
using standins::service::Reply;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;

// The build the stager takes to be running. Packages are build 12 unless a test says otherwise, so
// they count as newer; a package of build 11 is refused.
constexpr std::int64_t kCurrentBuild = 11;
// The same relative path is used inside the archive and below the staged folder.
constexpr const char* kExtensionEntry = "WebExtensions/libTavitWebExtension.so";

// One authority serves the whole test program. The service's certificate and the sessions that
// accept it must come from the same one, or the TLS connection would not be made.
const TestCertificateAuthority& testAuthority() {
    static const TestCertificateAuthority authority;
    return authority;
}

// What a staging task ended with.
struct StagingOutcome {
    // Set when stage() succeeds. A task without a value, such as requestPersonalPpam, leaves it
    // empty on success too, so tests of that one look at `error`.
    std::optional<AddinLibraryUpdateManifest> manifest;
    std::exception_ptr error;
    // Written last, so whoever sees it set can read the other two fields.
    bool done = false;

    // The AddinUpdaterError it failed with; fails the test otherwise.
    std::optional<AddinUpdaterError> updaterError() const {
        // An exception_ptr can be examined only by throwing it again. A success and an exception
        // of another kind both add a test failure and give nullopt.
        try {
            if (error)
                std::rethrow_exception(error);
            ADD_FAILURE() << "staging succeeded";
        } catch (const AddinUpdaterError& failure) {
            return failure;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "not an AddinUpdaterError: " << other.what();
        }
        return std::nullopt;
    }
};

// Awaits the task and notes how it ended. `outcome` is a plain pointer written after the task has
// finished, so the object has to stay alive until `done` is set.
template <class T>
async::Task<void> capture(async::Task<T> task, StagingOutcome* outcome) {
    // Covers the co_await as well as value(): a cancellation is thrown out of the await, while the
    // stager's own failures come out of the result.
    try {
        // A failure is kept as the AddinUpdaterError value() throws.
        T result = co_await std::move(task);
        // A result of type void has nothing to keep; value() is called for the exception it throws
        // when the result is an error.
        if constexpr (std::is_void_v<typename T::value_type>) {
            result.value();
        } else {
            outcome->manifest.emplace(std::move(result).value());
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Stands after the catch, so it is set on success and on failure alike. Without it, run()
    // would wait until its time limit.
    outcome->done = true;
}

// Fails one kind of move: the move of a prepared payload into the staged folder.
class FailingSwapFileManager : public platform::files::FileManager {
  public:
    explicit FailingSwapFileManager(fs::path staged) : staged_(std::move(staged)) {}
    platform::files::FileResult<void> move_item(const fs::path& from, const fs::path& to) override {
        // Both ends of the move are compared, so moving the old payload aside and moving it back
        // still go to the real file manager. The name "prepared" has to match the stager's own
        // folder name; if it did not, no move would fail.
        if (to == staged_ && from.filename() == "prepared")
            return platform::fail(
                platform::files::FileError("injected", from, to, std::make_error_code(std::errc::io_error)));
        return FileManager::move_item(from, to);
    }

  private:
    fs::path staged_;
};

// Gives a test its own folders, signing key, log, service and session. Members are declared in
// order of need, since routes_ is built on standIn_ and session_ on io_, and they are destroyed in
// the reverse order.
class AddinUpdateStagerTest : public ::testing::Test {
  protected:
    AddinUpdateStagerTest() {
        std::string pattern = (fs::temp_directory_path() / "tavit-stager-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        temporary_ = root_ / "tmp";
        // Created up front because workFoldersLeft() iterates over it, and a directory_iterator
        // throws for a folder that does not exist.
        fs::create_directories(temporary_);
        // The path comes from AddinUpdatePaths instead of being spelled out, so the tests follow
        // the layout that class defines.
        staged_ =
            AddinUpdatePaths::from(AddinUpdaterLocations(root_ / "Application Support", root_ / "AddIn"))
                .stagedDirectory;
        // Both libraries are signed once with the key whose public half stager() gives to the
        // signature check; package() puts these two into each archive.
        library_ = signedLibrary("library build 12", key_.secret_key);
        extension_ = signedLibrary("extension build 12", key_.secret_key);
        routes_.serveGenerator();
    }
    ~AddinUpdateStagerTest() override {
        // The loop and the scope are closed before the folder is removed and before the members
        // they refer to are destroyed.
        loop_.close();
        scope_.close();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A library signed for our team with `key`.
    std::string signedLibrary(const std::string& content, const platform::crypto::Ed25519SecretKey& key) {
        // Signing works on a file in place, so the content is written out, signed and read back.
        // The name is used again on the next call, so the file is removed.
        const fs::path path = root_ / "sign.dylib";
        // The literal is split because "E" is a hexadecimal digit: in one piece the escape would
        // be read as \x7fE. The temporary stream is closed at the end of this statement, so the
        // bytes are on disk before the signing reads them.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "\x7f"
                                                                << "ELF" << content;
        platform::codesign::sign_code(path, key, kTeam);
        std::string bytes = readFile(path);
        fs::remove(path);
        return bytes;
    }

    // The build is written as a string, as the stager expects it. "notes" is a field staging has
    // to put up with. The JSON library sorts the keys, so equal arguments give equal text, which
    // lets a test compare the staged manifest byte for byte.
    static std::string manifestText(const std::string& build, const std::string& identity,
                                    const std::string& addin = "libTavitAddin.dylib") {
        return nlohmann::json{{"addin", addin},
                              {"version", "1.15.0"},
                              {"build", build},
                              {"addin_code_identity", identity},
                              {"notes", "ignored"}}
            .dump();
    }

    // Entries are packed as given, unsafe names and links included, since the refusal cases depend
    // on that. value() throws if the archive cannot be written.
    std::string archive(const std::vector<zip::ZipEntry>& entries) {
        const fs::path path = root_ / "package.zip";
        zip::write_archive(path, entries).value();
        std::string bytes = readFile(path);
        fs::remove(path);
        return bytes;
    }

    // Reads library_ and extension_ when called, so a test that assigns a new library gets it in
    // its next package.
    std::string package(const std::string& identity = kRunningIdentity, const std::string& build = "12") {
        return archive({{"manifest.json", manifestText(build, identity)},
                        {"libTavitAddin.dylib", library_},
                        {kExtensionEntry, extension_}});
    }

    // The candidate of a one-item feed whose package is `bytes` served at `path`, declared `length` long
    // (the bytes' own length when absent).
    AddinAppcastUpdateCandidate candidate(const std::string& bytes, std::optional<std::int64_t> length = {},
                                          const std::string& build = "12", const std::string& path = "/u.zip",
                                          int status = 200) {
        // The package is served first because its full address goes into the feed text. Serving
        // another one at the same path takes the earlier one's place, so one candidate has to be
        // staged before the next is made.
        const std::string url = routes_.servePackage(path, bytes, status);
        // The ordinary enclosure declares a length of 1 and the add-in's own element the true one.
        // A candidate that took its length from the wrong element would fail every staging with a
        // length mismatch.
        const std::string feed =
            "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(config::kAppcastNamespaceURI) +
            "\" xmlns:tavit=\"" + std::string(kAddinAppcastNamespaceURI) +
            "\"><channel><item><title>Update</title>"
            "<sparkle:version>" +
            build +
            "</sparkle:version><sparkle:shortVersionString>1.15.0</sparkle:shortVersionString>"
            "<enclosure url=\"" +
            url + "\" length=\"1\"/><tavit:powerpoint-addin url=\"" + url + "\" length=\"" +
            std::to_string(length.value_or(static_cast<std::int64_t>(bytes.size()))) +
            "\" type=\"application/zip\"/></item></channel></rss>";
        const std::string feedURL = routes_.serveFeed("/appcast.xml", feed);
        // The feed is parsed directly from the text, together with its own address and the running
        // build.
        auto read = AddinAppcastUpdateCandidate::candidates(feed, *Url::parse(feedURL), kCurrentBuild);
        // at() throws if the feed gave no candidate, so a mistake in the feed text shows up here
        // and not in the stager.
        return read.candidates.at(0);
    }

    // Over the fixture's session unless `session` is given.
    AddinUpdateStager stager(platform::files::FileManager* files = nullptr,
                             std::uint64_t ceiling = kAddinPackageCeiling,
                             const http::Session* session = nullptr) {
        AddinUpdateStager::Environment environment{.background = background_};
        // Tests lower the ceiling so that its effect can be seen with a few kilobytes instead of a
        // package of the real size.
        environment.packageCeiling = ceiling;
        if (files != nullptr)
            environment.fileManager = files;
        // Sends the work folders below the fixture's root, where workFoldersLeft() looks for them.
        environment.temporaryDirectory = temporary_;
        // A fixed home directory lets a test compare the body of the package request as text,
        // whichever user runs it.
        environment.homeDirectory = [] { return std::optional<std::string>("/Users/presenter"); };
        // Captured by value in the check below, so the stager does not depend on this local
        // variable.
        const CodeSigningAnchor anchor{key_.public_key, kTeam};
        return AddinUpdateStager(
            platform::log::Logger("AddinUpdateStager", log_),
            *Url::parse(standIn_.url(standins::service::kPackageGeneratorPath)), kCurrentBuild,
            kRunningIdentity, {{"x-client-id", "client-7"}, {"x-tavitapp-version", "1.14.0"}}, staged_,
            session != nullptr ? *session : session_,
            [anchor](const fs::path& path) { return validateAddinLibraryCodeSignature(path, anchor); },
            std::move(environment));
    }

    // Runs one task to its end on the fixture's loop and returns what became of it.
    template <class T>
    StagingOutcome run(async::Task<T> task) {
        // The coroutine writes into this local through its address, so the function must not
        // return before `done` is set.
        StagingOutcome outcome;
        scope_.spawn(loop_, capture(std::move(task), &outcome));
        // The main loop is manual: what is queued on it moves on only while this wait drives it.
        tavit::testing::waitUntil(loop_, [&] { return outcome.done; });
        return outcome;
    }

    // The temporary stager lives until the end of the full expression, and so through the whole of
    // run().
    StagingOutcome stage(const AddinAppcastUpdateCandidate& c, platform::files::FileManager* files = nullptr,
                         std::uint64_t ceiling = kAddinPackageCeiling,
                         const http::Session* session = nullptr) {
        return run(stager(files, ceiling, session).stage(c));
    }

    // Lists the names at the top level only, and none if there is no staged folder. They are
    // sorted because a directory iterator gives no fixed order.
    std::vector<std::string> stagedFiles() const {
        std::vector<std::string> names;
        if (fs::exists(staged_)) {
            for (const auto& entry : fs::directory_iterator(staged_))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Work folders are recognised by how their name begins, so other files in the temporary folder
    // do not count. The prefix has to match the stager's, or this would report false whatever was
    // left behind.
    bool workFoldersLeft() const {
        for (const auto& entry : fs::directory_iterator(temporary_)) {
            if (entry.path().filename().string().starts_with("TavitUpdater-r"))
                return true;
        }
        return false;
    }

    // The previous payload is set aside next to the staged folder, not in the temporary one. Use
    // this after a staging has succeeded once: iterating over a parent folder that does not exist
    // would throw.
    bool backupsLeft() const {
        for (const auto& entry : fs::directory_iterator(staged_.parent_path())) {
            if (entry.path().filename().string().starts_with(".previous-"))
                return true;
        }
        return false;
    }

    // Counts what the service has received since clearRequests(). GET requests fetch packages
    // here, and POST requests go to the package generator.
    std::size_t requestsTo(const std::string& method) const {
        std::size_t count = 0;
        for (const auto& request : standIn_.requests())
            count += request.method == method ? 1 : 0;
        return count;
    }

    // A new pair for each test. The secret half signs the libraries, and the public half goes into
    // the anchor they are checked against.
    platform::crypto::Ed25519KeyPair key_ = platform::crypto::generate_ed25519_key_pair();
    fs::path root_, temporary_, staged_;
    std::string library_;
    std::string extension_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    ServiceStandIn standIn_{ServiceStandIn::Options{&testAuthority()}};
    AddinUpdateRoutes routes_{standIn_};
    http::IoThread io_;
    // Accepts certificates of the test authority and no others, so the session can talk to the
    // local service over TLS.
    http::Session session_{io_, [] {
                               http::SessionConfiguration configuration;
                               configuration.trust = http::TlsTrust::only(testAuthority().certificatePem());
                               return configuration;
                           }()};
    async::ThreadPool background_{"stager test", 2};
    async::AsyncScope scope_{"stager test"};
    async::ManualMainLoop loop_;
};

TEST_F(AddinUpdateStagerTest, StagesExactlyTheArchivesFilesAndRemovesItsWorkFolder) {
    const std::string bytes = package();
    const AddinAppcastUpdateCandidate update = candidate(bytes);
    const StagingOutcome outcome = stage(update);
    // The description is built only when the check fails, so a success does not run into
    // updaterError()'s complaint that staging succeeded.
    ASSERT_TRUE(outcome.manifest) << outcome.updaterError()->logDescription();
    EXPECT_EQ(outcome.manifest->version, "1.15.0");
    EXPECT_EQ(outcome.manifest->buildNumber(), 12);

    // There is no TavitAddin.ppam, since the manifest carries the running identity and the
    // installed package still fits.
    EXPECT_EQ(stagedFiles(),
              (std::vector<std::string>{"WebExtensions", "libTavitAddin.dylib", "manifest.json"}));
    EXPECT_EQ(readFile(staged_ / "libTavitAddin.dylib"), library_);
    EXPECT_EQ(readFile(staged_ / kExtensionEntry), extension_);
    EXPECT_EQ(fs::directory_iterator(staged_ / "WebExtensions")->path().filename(),
              "libTavitWebExtension.so");
    // The manifest is staged as it was packed, with the "notes" field that the stager has no use
    // for.
    EXPECT_EQ(readFile(staged_ / "manifest.json"), manifestText("12", kRunningIdentity));
    EXPECT_FALSE(workFoldersLeft());
    EXPECT_FALSE(backupsLeft());
    // The same identity as the running add-in: no package is asked for.
    EXPECT_EQ(requestsTo("POST"), 0U);

    std::vector<std::string> lines;
    for (const auto& record : log_->records())
        lines.push_back(record.message);
    // Compares the whole log, so an additional line fails the test as much as a changed one.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Updater: Downloading add-in package. build=12, url=" + standIn_.url("/u.zip") + ".",
                  "Updater: Add-in package response. status=200, bytes=" + std::to_string(bytes.size()) +
                      ", url=" + standIn_.url("/u.zip") + ".",
                  "Updater: Staged add-in update. version=1.15.0, build=12, path=" + staged_.string() + ".",
              }));
}

TEST_F(AddinUpdateStagerTest, ANewCodeIdentityBringsAPackageAndTheNextStagingReplacesTheWholeFolder) {
    // A code identity other than the running one makes the stager ask the generator for a new
    // PowerPoint package.
    ASSERT_TRUE(stage(candidate(package("identity-new"))).manifest);
    EXPECT_EQ(stagedFiles(), (std::vector<std::string>{"TavitAddin.ppam", "WebExtensions",
                                                       "libTavitAddin.dylib", "manifest.json"}));
    EXPECT_EQ(readPpamCodeIdentity(staged_ / "TavitAddin.ppam").value(), "identity-new");
    // The requests are copied once, so the iterator found below stays valid while it is used.
    const auto requests = standIn_.requests();
    const auto generator = std::find_if(requests.begin(), requests.end(),
                                        [](const auto& request) { return request.method == "POST"; });
    ASSERT_NE(generator, requests.end());
    EXPECT_EQ(generator->path, standins::service::kPackageGeneratorPath);
    // Compared as text, so the order of the fields counts too: the home directory first, then the
    // identity.
    EXPECT_EQ(generator->body, R"({"homeDirectory":"/Users/presenter","codeIdentity":"identity-new"})");
    EXPECT_EQ(generator->header("Content-Type"), "application/json");
    EXPECT_EQ(generator->header("x-client-id"), "client-7");
    EXPECT_EQ(generator->header("x-tavitapp-version"), "1.14.0");

    // The running identity again: the stale package does not survive.
    ASSERT_TRUE(stage(candidate(package())).manifest);
    // The first staging left a TavitAddin.ppam. That it is gone shows that the folder was
    // exchanged as a whole and not merged file by file.
    EXPECT_EQ(stagedFiles(),
              (std::vector<std::string>{"WebExtensions", "libTavitAddin.dylib", "manifest.json"}));
    EXPECT_FALSE(backupsLeft());
}

TEST_F(AddinUpdateStagerTest, EveryFailureKeepsThePreviousPayloadAndRemovesTheWorkFolder) {
    // Gives every row a good payload to lose; the text of its manifest is compared after each
    // failure.
    ASSERT_TRUE(stage(candidate(package())).manifest);
    const std::string previousManifest = readFile(staged_ / "manifest.json");

    using Case = AddinUpdaterError::Case;
    // These helpers take a good candidate and spoil one field after parsing, so the refusal has
    // one possible cause.
    const auto withoutURL = [&] {
        auto c = candidate(package());
        c.addinPackageURL.reset();
        return c;
    };
    const auto withoutLength = [&] {
        auto c = candidate(package());
        c.addinPackageLength.reset();
        return c;
    };
    const auto withType = [&](std::optional<std::string> type) {
        auto c = candidate(package());
        c.addinPackageMimeType = std::move(type);
        return c;
    };
    const std::string good = package();
    // Bytes that do not compress are stored as they are, so one of them can be changed in the archive.
    std::string noise(3000, '\0');
    // A fixed seed gives the same bytes, and so the same archive, on each run.
    std::mt19937 random(7);
    for (char& byte : noise)
        byte = static_cast<char>(random());
    std::string damaged = archive({{"manifest.json", manifestText("12", kRunningIdentity)},
                                   {"libTavitAddin.dylib", noise},
                                   {kExtensionEntry, extension_}});
    // Finding 64 bytes of the noise unchanged in the archive shows that the entry was stored and
    // not compressed. Flipping one bit there leaves the archive's structure whole, so nothing but
    // the entry's checksum is wrong.
    const std::size_t stored = damaged.find(noise.substr(1000, 64));
    ASSERT_NE(stored, std::string::npos);
    damaged[stored] = static_cast<char>(damaged[stored] ^ 1);
    // The content is the usual one and the signature is valid, but it was made with a key that the
    // anchor does not hold.
    const std::string otherKey =
        signedLibrary("library build 12", platform::crypto::generate_ed25519_key_pair().secret_key);

    const struct {
        const char* name;
        // A function and not a finished candidate, because the rows serve their packages at the
        // same path. Built in advance, each would replace the one before, and all rows would fetch
        // the last.
        std::function<AddinAppcastUpdateCandidate()> make;
        Case errorCase;
        std::optional<FailureReason> reason;
        // Whether the package is asked for at all. Rows with false must be refused on what the
        // feed says, before any download.
        bool fetches;
    } cases[] = {
        {"no package address", withoutURL, Case::download, FailureReason::missingArtifact, false},
        {"no package length", withoutLength, Case::download, FailureReason::lengthMismatch, false},
        {"no package type", [&] { return withType(std::nullopt); }, Case::download, FailureReason::httpError,
         false},
        {"a type in other letters", [&] { return withType("Application/Zip"); }, Case::download,
         FailureReason::httpError, false},
        {"a build that is no integer", [&] { return candidate(good, {}, "12b"); }, Case::verification,
         FailureReason::buildMismatch, false},
        {"a declared length past the package ceiling", [&] { return candidate(good, std::int64_t{2} << 30); },
         Case::download, FailureReason::lengthMismatch, false},
        {"status 400", [&] { return candidate(good, {}, "12", "/u.zip", 400); }, Case::download,
         FailureReason::httpError, true},
        {"a body one byte short", [&] { return candidate(good, good.size() + 1); }, Case::download,
         FailureReason::lengthMismatch, true},
        {"a body longer than declared", [&] { return candidate(good, good.size() - 1); }, Case::download,
         FailureReason::lengthMismatch, true},
        {"not an archive", [&] { return candidate("plain text, not a zip"); }, Case::verification,
         FailureReason::invalidArchive, true},
        {"an entry ../evil",
         [&] {
             // Everything before the last entry is a valid package, so the refusal must come from
             // the name that leads out of the folder.
             return candidate(archive({{"manifest.json", manifestText("12", kRunningIdentity)},
                                       {"libTavitAddin.dylib", library_},
                                       {kExtensionEntry, extension_},
                                       {"../evil", "x"}}));
         },
         Case::verification, FailureReason::invalidArchive, true},
        {"a link outside",
         [&] {
             // For a link, the entry's second field is the target: an absolute path outside the
             // package.
             return candidate(archive({{"manifest.json", manifestText("12", kRunningIdentity)},
                                       {"libTavitAddin.dylib", library_},
                                       {kExtensionEntry, extension_},
                                       {"other", "/etc/hostname", zip::ZipEntry::Kind::symbolic_link}}));
         },
         Case::verification, FailureReason::invalidArchive, true},
        {"a manifest that is a link",
         [&] {
             // The manifest exists by name but leads elsewhere. This ends as a staging error and
             // not as an unsafe archive, unlike the link in the row above.
             return candidate(
                 archive({{"manifest.json", "/etc/hostname", zip::ZipEntry::Kind::symbolic_link}}));
         },
         Case::staging, FailureReason::filesystemError, true},
        {"more entries than a package holds",
         [&] {
             std::vector<zip::ZipEntry> entries = {{"manifest.json", manifestText("12", kRunningIdentity)},
                                                   {"libTavitAddin.dylib", library_},
                                                   {kExtensionEntry, extension_}};
             // With the three proper entries this makes 103. The fillers are harmless in
             // themselves, so the number alone is what is refused.
             for (int i = 0; i < 100; ++i)
                 entries.push_back({"filler/" + std::to_string(i), "x"});
             return candidate(archive(entries));
         },
         Case::verification, FailureReason::invalidArchive, true},
        {"the manifest of another build beside an unsafe entry: checked before unpacking",
         [&] {
             // Two things are wrong here, and the expected reason tells which check runs first: a
             // build mismatch means the manifest was read before the unsafe entry was met.
             return candidate(archive({{"manifest.json", manifestText("13", kRunningIdentity)},
                                       {"libTavitAddin.dylib", library_},
                                       {kExtensionEntry, extension_},
                                       {"../evil", "x"}}));
         },
         Case::verification, FailureReason::buildMismatch, true},
        {"a CRC error", [&] { return candidate(damaged); }, Case::verification, FailureReason::invalidArchive,
         true},
        {"no manifest",
         [&] {
             return candidate(archive({{"libTavitAddin.dylib", library_}, {kExtensionEntry, extension_}}));
         },
         Case::verification, FailureReason::invalidManifest, true},
        {"a build of the wrong JSON type",
         [&] {
             // The build is the number 12 where a string is expected. The row expects a staging
             // error, while a manifest that is absent counts as a failed verification.
             return candidate(archive(
                 {{"manifest.json",
                   R"({"addin":"libTavitAddin.dylib","version":"1","build":12,"addin_code_identity":"x"})"},
                  {"libTavitAddin.dylib", library_},
                  {kExtensionEntry, extension_}}));
         },
         Case::staging, FailureReason::filesystemError, true},
        {"no library",
         [&] {
             return candidate(archive(
                 {{"manifest.json", manifestText("12", kRunningIdentity)}, {kExtensionEntry, extension_}}));
         },
         Case::verification, FailureReason::missingArtifact, true},
        {"no web-process extension",
         [&] {
             // The manifest and the library alone are valid, but the extension is a required part
             // of a package.
             return candidate(archive({{"manifest.json", manifestText("12", kRunningIdentity)},
                                       {"libTavitAddin.dylib", library_}}));
         },
         Case::verification, FailureReason::missingArtifact, true},
        {"an extension signed by another key",
         [&] {
             // The library's signature is in order, so this passes only if the extension is
             // checked in its own right.
             return candidate(archive({{"manifest.json", manifestText("12", kRunningIdentity)},
                                       {"libTavitAddin.dylib", library_},
                                       {kExtensionEntry, otherKey}}));
         },
         Case::verification, FailureReason::invalidSignature, true},
        {"another library name",
         [&] {
             // The archive does hold the expected library, but the manifest names another one, and
             // that is refused as an invalid manifest instead of a missing file.
             return candidate(
                 archive({{"manifest.json", manifestText("12", kRunningIdentity, "libOther.dylib")},
                          {"libTavitAddin.dylib", library_},
                          {kExtensionEntry, extension_}}));
         },
         Case::verification, FailureReason::invalidManifest, true},
        {"a manifest of another build", [&] { return candidate(package(kRunningIdentity, "13")); },
         Case::verification, FailureReason::buildMismatch, true},
        {"a manifest build with a blank", [&] { return candidate(package(kRunningIdentity, " 12")); },
         Case::verification, FailureReason::buildMismatch, true},
        {"the running build", [&] { return candidate(package(kRunningIdentity, "11"), {}, "11"); },
         Case::verification, FailureReason::buildMismatch, true},
        {"a library signed by another key",
         [&] {
             return candidate(archive({{"manifest.json", manifestText("12", kRunningIdentity)},
                                       {"libTavitAddin.dylib", otherKey},
                                       {kExtensionEntry, extension_}}));
         },
         Case::verification, FailureReason::invalidSignature, true},
        {"a library changed after signing",
         [&] {
             // Works on a copy, so later rows still pack the intact library. Offset 5 lies behind
             // the four leading magic bytes, so the file still begins like a library and just its
             // signature no longer fits.
             std::string changed = library_;
             changed[5] ^= 1;
             return candidate(archive({{"manifest.json", manifestText("12", kRunningIdentity)},
                                       {"libTavitAddin.dylib", changed},
                                       {kExtensionEntry, extension_}}));
         },
         Case::verification, FailureReason::invalidSignature, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: making the candidate sets up the row's package, then the request list
        // is cleared of the previous row's traffic, and what is counted afterwards belongs to this
        // staging.
        const AddinAppcastUpdateCandidate update = c.make();
        standIn_.clearRequests();
        const StagingOutcome outcome = stage(update);
        const std::optional<AddinUpdaterError> error = outcome.updaterError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.errorCase) << error->logDescription();
        EXPECT_EQ(error->reason(), c.reason) << error->logDescription();
        // Exactly one, so a failed or refused download is not tried a second time.
        EXPECT_EQ(requestsTo("GET"), c.fetches ? 1U : 0U);
        EXPECT_EQ(readFile(staged_ / "manifest.json"), previousManifest);
        EXPECT_EQ(stagedFiles(),
                  (std::vector<std::string>{"WebExtensions", "libTavitAddin.dylib", "manifest.json"}));
        EXPECT_FALSE(workFoldersLeft());
        // The place where "../evil" would land if it were unpacked directly into a work folder.
        EXPECT_FALSE(fs::exists(temporary_ / "evil"));
    }
}

TEST_F(AddinUpdateStagerTest, TheBytesReceivedAreCountedAgainstTheCeilingWhateverTheEncoding) {
    ASSERT_TRUE(stage(candidate(package())).manifest);
    const std::string previousManifest = readFile(staged_ / "manifest.json");
    // A feed declaring exactly the ceiling, and a server sending a small gzip body that decodes to 128 times
    // as much: the transfer ends at the ceiling.
    constexpr std::uint64_t ceiling = 64 * 1024;
    // The body decodes to 128 times 64 KiB, which is 8 MiB of zeros, while the compressed form is
    // far smaller.
    Reply bomb = Reply::withStatus(200, testing::deflatedZeros(128 * ceiling, true));
    bomb.contentType = "application/zip";
    bomb.headers.emplace_back("Content-Encoding", "gzip");
    standIn_.on("GET", "/bomb.zip", bomb);
    // An ordinary candidate is parsed first and then pointed at the other address, which saves
    // writing a second feed.
    AddinAppcastUpdateCandidate update = candidate(package());
    update.addinPackageURL = *Url::parse(standIn_.url("/bomb.zip"));
    // A declared length equal to the ceiling is still allowed, so the refusal cannot come from the
    // check made before the download.
    update.addinPackageLength = static_cast<std::int64_t>(ceiling);
    standIn_.clearRequests();

    const StagingOutcome outcome = stage(update, nullptr, ceiling);
    EXPECT_EQ(outcome.updaterError(), AddinUpdaterError::download(FailureReason::lengthMismatch));
    // One request shows that the transfer had begun before it was refused.
    EXPECT_EQ(requestsTo("GET"), 1U);
    EXPECT_EQ(readFile(staged_ / "manifest.json"), previousManifest);
    EXPECT_FALSE(workFoldersLeft());
}

TEST_F(AddinUpdateStagerTest, ThePackagesTransferEndsAtTheDeclaredLengthWhateverTheSessionAllows) {
    ASSERT_TRUE(stage(candidate(package())).manifest);
    const std::string previousManifest = readFile(staged_ / "manifest.json");
    // A session that would take a gigabyte, and a server that would send 256 MiB for a package declared at
    // 64 KiB: the stager's own limit stops the transfer there.
    http::SessionConfiguration generous;
    generous.trust = http::TlsTrust::only(testAuthority().certificatePem());
    generous.max_body_size = std::size_t{1} << 30;
    // Shares the fixture's I/O thread but not its limits. It is declared in the test body and so
    // outlives the staging that uses it.
    const http::Session session(io_, generous);
    constexpr std::size_t kDeclared = 64 * 1024;
    // One MiB, repeated 256 times by the setting below, makes the 256 MiB without holding them in
    // memory.
    Reply endless = Reply::withStatus(200, std::string(std::size_t{1} << 20, 'z'));
    endless.contentType = "application/zip";
    endless.chunkSize = 64 * 1024;
    endless.repeat = 256;
    // A shared counter, so a copy of the reply adds to the same number the test reads. It is later
    // held against 32 MiB, an eighth of the full reply and far above the declared 64 KiB, which
    // leaves room for what was already on its way.
    endless.sentBytes = std::make_shared<std::atomic<std::size_t>>(0);
    standIn_.on("GET", "/endless.zip", endless);
    AddinAppcastUpdateCandidate update = candidate(package());
    update.addinPackageURL = *Url::parse(standIn_.url("/endless.zip"));
    update.addinPackageLength = static_cast<std::int64_t>(kDeclared);

    // The package ceiling keeps its normal value here, so neither it nor the session's gigabyte
    // can be what ends the transfer.
    const StagingOutcome outcome = stage(update, nullptr, kAddinPackageCeiling, &session);
    EXPECT_EQ(outcome.updaterError(), AddinUpdaterError::download(FailureReason::lengthMismatch));
    // Past the declared length only what the connection's buffers held on the way.
    EXPECT_LT(endless.sentBytes->load(), std::size_t{32} << 20)
        << "the transfer went on past the declared length";
    EXPECT_EQ(readFile(staged_ / "manifest.json"), previousManifest);
    EXPECT_FALSE(workFoldersLeft());
}

TEST_F(AddinUpdateStagerTest,
       APackageWhoseEntriesDeclareMoreThanTheUnpackCeilingIsRefusedWithNothingWritten) {
    ASSERT_TRUE(stage(candidate(package())).manifest);
    const std::string previousManifest = readFile(staged_ / "manifest.json");
    // A valid package but for one more entry of 513 MiB of zeros (half a megabyte as sent): more than a
    // package may unpack to, though well within what may be downloaded.
    const std::string bytes = testing::zipOf({{"manifest.json", manifestText("12", kRunningIdentity)},
                                              {"libTavitAddin.dylib", library_},
                                              {kExtensionEntry, extension_},
                                              {"padding", {}, 513ULL * 1024 * 1024}});
    // Guards the test's own premise: a package above the download ceiling would be refused
    // earlier, and the limit on unpacking would not be reached.
    ASSERT_LT(bytes.size(), kAddinPackageCeiling);

    const StagingOutcome outcome = stage(candidate(bytes));
    // A verification error and not a download error, so the package arrived in full and was
    // refused for what its entries declare.
    EXPECT_EQ(outcome.updaterError(), AddinUpdaterError::verification(FailureReason::invalidArchive));
    EXPECT_EQ(readFile(staged_ / "manifest.json"), previousManifest);
    EXPECT_EQ(stagedFiles(),
              (std::vector<std::string>{"WebExtensions", "libTavitAddin.dylib", "manifest.json"}));
    EXPECT_FALSE(workFoldersLeft());
}

TEST_F(AddinUpdateStagerTest, PackageFailuresOfANewCodeIdentity) {
    const struct {
        const char* name;
        // The identity written into the generated package when it should differ from the one asked
        // for; `reply`, when given, replaces the generator's whole answer.
        std::optional<std::string> carried;
        std::optional<Reply> reply;
        // A bad status and an empty body both count as a failed download, even when the empty body
        // comes with status 200. Content that does not open as an archive gives a runtime error
        // with its own text and not one of the reasons.
        AddinUpdaterError expected;
    } cases[] = {
        {"status 500", std::nullopt, Reply::withStatus(500, "busy"),
         AddinUpdaterError::staging(FailureReason::ppamDownloadFailed)},
        {"an empty body", std::nullopt, Reply::withStatus(200),
         AddinUpdaterError::staging(FailureReason::ppamDownloadFailed)},
        {"another identity", "identity-other", std::nullopt,
         AddinUpdaterError::staging(FailureReason::ppamValidationFailed)},
        {"no archive", std::nullopt, Reply::withStatus(200, "not a package"),
         AddinUpdaterError::runtimeError("Unable to open TavitAddin.ppam as an archive.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routes_.serveGenerator(c.carried, c.reply);
        // The new identity is what makes the stager call the generator; with the running one,
        // these answers would not be asked for.
        const StagingOutcome outcome = stage(candidate(package("identity-new")));
        EXPECT_EQ(outcome.updaterError(), c.expected);
        // Nothing was staged before in this test, so the folder must not exist at all: the package
        // is obtained and checked before anything is put in place.
        EXPECT_FALSE(fs::exists(staged_));
        EXPECT_FALSE(workFoldersLeft());
    }
}

TEST_F(AddinUpdateStagerTest, AFailedSwapPutsThePreviousPayloadBack) {
    ASSERT_TRUE(stage(candidate(package())).manifest);
    const std::string previousLibrary = readFile(staged_ / "libTavitAddin.dylib");
    // Build 13 gets other bytes than build 12, so the comparison below can tell which of the two
    // payloads is in the folder.
    library_ = signedLibrary("library build 13", key_.secret_key);
    FailingSwapFileManager files(staged_);
    // Everything up to the swap succeeds: the previous payload is moved aside, the move of the new
    // one fails, and the stager has to undo the first move.
    const StagingOutcome outcome = stage(candidate(package(kRunningIdentity, "13"), {}, "13"), &files);
    EXPECT_EQ(outcome.updaterError(), AddinUpdaterError::staging(FailureReason::filesystemError));
    EXPECT_EQ(readFile(staged_ / "libTavitAddin.dylib"), previousLibrary);
    // The set-aside folder must be gone once the previous payload is back in its place.
    EXPECT_FALSE(backupsLeft());
    EXPECT_FALSE(workFoldersLeft());
}

TEST_F(AddinUpdateStagerTest, PackageRequestChecks) {
    const fs::path destination = root_ / "TavitAddin.ppam";
    // The request's own headers win over the JSON content type.
    {
        // The home directory is left at its default here, unlike in stager(), so that the real
        // lookup is exercised.
        const AddinUpdateStager::Environment environment{.background = background_};
        // Accepts any library, since requestPersonalPpam is called directly and no library is
        // involved.
        const AddinUpdateStager withHeaders(
            platform::log::Logger("AddinUpdateStager", log_),
            *Url::parse(standIn_.url(standins::service::kPackageGeneratorPath)), kCurrentBuild,
            kRunningIdentity, {{"Content-Type", "text/plain"}}, staged_, session_,
            [](const fs::path&) { return UpdaterResult<void>(); }, environment);
        routes_.serveGenerator(std::nullopt,
                               Reply::withStatus(200, standins::service::addinPackageWithCodeIdentity("x")));
        // The task has no value, so the absence of an exception is the sign of success.
        ASSERT_FALSE(run(withHeaders.requestPersonalPpam("x", destination)).error);
        EXPECT_EQ(standIn_.requests().back().header("Content-Type"), "text/plain");
        // The login home directory of the user database.
        EXPECT_EQ(nlohmann::json::parse(standIn_.requests().back().body)["homeDirectory"],
                  *loginHomeDirectory());
        EXPECT_EQ(readPpamCodeIdentity(destination).value(), "x");
        // Removed so that the check after the next request can show that nothing was written.
        fs::remove(destination);
    }
    // An empty body writes nothing; no home directory fails before any request.
    routes_.serveGenerator(std::nullopt, Reply::withStatus(200));
    EXPECT_EQ(run(stager().requestPersonalPpam("x", destination)).updaterError(),
              AddinUpdaterError::staging(FailureReason::ppamDownloadFailed));
    EXPECT_FALSE(fs::exists(destination));

    AddinUpdateStager::Environment homeless{.background = background_};
    // Plays a user without a home directory, which the request cannot do without.
    homeless.homeDirectory = [] { return std::optional<std::string>(); };
    const AddinUpdateStager noHome(
        platform::log::Logger("AddinUpdateStager", log_),
        *Url::parse(standIn_.url(standins::service::kPackageGeneratorPath)), kCurrentBuild, kRunningIdentity,
        {}, staged_, session_, [](const fs::path&) { return UpdaterResult<void>(); }, homeless);
    standIn_.clearRequests();
    EXPECT_EQ(run(noHome.requestPersonalPpam("x", destination)).updaterError(),
              AddinUpdaterError::staging(FailureReason::filesystemError));
    // The list was cleared just before, so zero means the failure came before anything was sent.
    EXPECT_EQ(standIn_.requestCount(), 0U);
}

TEST_F(AddinUpdateStagerTest, ACancelledDownloadEndsAsACancellation) {
    // The reply is slow enough for the download still to be under way when it is cancelled.
    standIn_.on("GET", "/slow.zip", Reply::slowBody(1'000'000, 1024, std::chrono::milliseconds(50)));
    AddinAppcastUpdateCandidate update = candidate(package());
    // Cleared so that the wait for one request below is met by this download and by nothing
    // earlier.
    standIn_.clearRequests();
    update.addinPackageURL = Url::parse(standIn_.url("/slow.zip"));
    update.addinPackageLength = 1'000'000;
    StagingOutcome outcome;
    // Spawned directly instead of through run(), because the test needs the handle to cancel the
    // task halfway.
    auto handle = scope_.spawn(loop_, capture(stager().stage(update), &outcome));
    // Lets the task run as far as sending its request. The wait that follows does not drive the
    // loop, so without this the request might not go out.
    loop_.run_until_idle();
    ASSERT_TRUE(standIn_.waitForRequests(1, tavit::testing::kWaitLimit));
    handle.cancel();
    // The cancelled task still has to finish on the loop, and it writes into the local `outcome`,
    // so the test waits for it before going on.
    tavit::testing::waitUntil(loop_, [&] { return outcome.done; });
    // The cancellation arrives as it was thrown and is not turned into an AddinUpdaterError, so
    // callers can tell it from a failed update.
    EXPECT_THROW(std::rethrow_exception(outcome.error), async::TaskCancelled);
    EXPECT_FALSE(workFoldersLeft());
}

}  // namespace
}  // namespace tavit::addin::updates
