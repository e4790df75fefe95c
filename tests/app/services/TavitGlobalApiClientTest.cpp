// The global API client against the service stand-in: the package request as the service expects it,
// what a refusal leaves on disk, the errors callers tell apart, and where the presentation lands.
#include "tavit/app/services/TavitGlobalApiClient.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/ppam/PpamCodeIdentity.h"
#include "tavit/http/HttpError.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::app::services {
namespace {

namespace fs = std::filesystem;
using platform::http::UrlErrorCode;
using standins::service::AddinUpdateRoutes;
using standins::service::Reply;
using standins::service::ServiceStandIn;

// Gives an empty string when the file cannot be opened, so a comparison with expected content then
// fails.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The code identity the stored package carries (the package's bytes hold the time they were made).
std::optional<std::string> packageIdentity(const fs::path& file) {
    return common::ppam::codeIdentityInAppXml(
        common::ppam::readAppXml(platform::zip::ZipArchive::open_for_reading(file).value()).value());
}

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

using Failure = std::optional<GlobalApiError>;

// Carries the result of the awaited call out to a blocking test through pointers to the caller's
// locals; done is set last, once the outcome is written. client and destination are taken by
// value, so the coroutine's frame owns them while it is suspended.
platform::async::Task<void> runGenerate(TavitGlobalApiClient client, fs::path destination, Failure* failure,
                                        bool* done) {
    const auto generated =
        co_await client.generateAddin("/Users/ada", std::string(64, 'a'), std::move(destination));
    if (!generated)
        *failure = generated.error();
    *done = true;
}

// Writes either file or failure, never both, and then done.
platform::async::Task<void> runDownload(TavitGlobalApiClient client, fs::path directory, fs::path* file,
                                        Failure* failure, bool* done) {
    const auto downloaded = co_await client.downloadPresentation(std::move(directory));
    if (downloaded)
        *file = *downloaded;
    else
        *failure = downloaded.error();
    *done = true;
}

class TavitGlobalApiClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavit-global-api-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        // The loop and the scope that the tasks run on are closed before the folder those tasks
        // write into is removed.
        loop_.close();
        scope_.close();
        fs::remove_all(root_);
    }

    // The I/O thread and the base address are parameters so that a test can pass a thread that
    // reports no network.
    TavitGlobalApiClient client(platform::http::IoThread& io, std::string base) {
        platform::http::SessionConfiguration configuration;
        configuration.trust = platform::http::TlsTrust::only(standIn_.authority().certificatePem());
        return TavitGlobalApiClient(
            {{"x-tavitapp-version", "TavitForMac/1.14.1.3967"}, {"x-client-id", "instance-1"}},
            platform::http::Session(io, configuration), std::move(base));
    }
    TavitGlobalApiClient client() { return client(io_, standIn_.url("/global/api/")); }

    // Blocks until the task has set done, which also keeps the locals it points to alive. nullopt
    // means success.
    Failure generate(const TavitGlobalApiClient& api, const fs::path& destination) {
        Failure failure;
        bool done = false;
        scope_.spawn(loop_, runGenerate(api, destination, &failure, &done));
        tavit::testing::waitUntil(loop_, [&] { return done; });
        return failure;
    }

    // On success the failure is nullopt; otherwise the path stays empty.
    std::pair<fs::path, Failure> download(const TavitGlobalApiClient& api, const fs::path& directory) {
        fs::path file;
        Failure failure;
        bool done = false;
        scope_.spawn(loop_, runDownload(api, directory, &file, &failure, &done));
        tavit::testing::waitUntil(loop_, [&] { return done; });
        return {file, failure};
    }

    // In a fresh root_ none of the parent folders exist, which the first test relies on.
    fs::path packageFile() const { return root_ / "Group Containers/Add-Ins.localized/TavitAddin.ppam"; }

    ServiceStandIn standIn_;
    AddinUpdateRoutes routes_{standIn_};
    platform::http::IoThread io_;
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"global api test"};
    fs::path root_;
};

TEST_F(TavitGlobalApiClientTest, GeneratesThePackageIntoAMissingFolderAndReplacesAnOldOne) {
    routes_.serveGenerator();
    EXPECT_EQ(generate(client(), packageFile()), std::nullopt);
    EXPECT_EQ(packageIdentity(packageFile()), std::string(64, 'a'));

    // Counted before the second generate below, which sends a request of its own.
    ASSERT_EQ(standIn_.requestCount(), 1u);
    const auto request = standIn_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/global/api/powerpoint-addin/v3/generate");
    EXPECT_EQ(request.query, "");
    // Compared as text, so the order of the keys and the absence of spaces count as well.
    EXPECT_EQ(request.body,
              R"({"homeDirectory":"/Users/ada","codeIdentity":")" + std::string(64, 'a') + "\"}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("x-tavitapp-version"), "TavitForMac/1.14.1.3967");
    EXPECT_EQ(request.header("x-client-id"), "instance-1");
    EXPECT_FALSE(request.hasHeader("Authorization"));

    // The old content is no zip archive, so reading an identity from the file afterwards proves
    // that it was replaced.
    writeFile(packageFile(), "an older package");
    EXPECT_EQ(generate(client(), packageFile()), std::nullopt);
    EXPECT_EQ(packageIdentity(packageFile()), std::string(64, 'a'));
}

TEST_F(TavitGlobalApiClientTest, ARefusalKeepsTheInstalledPackageAndCarriesTheServicesAnswer) {
    // Plain text in place of a package: any rewrite, even a partial one, shows when the file is
    // read back.
    writeFile(packageFile(), "the working package");
    routes_.serveGenerator(std::nullopt, Reply::withStatus(500, "Generator is down"));

    const Failure failure = generate(client(), packageFile());
    ASSERT_NE(failure, std::nullopt);
    EXPECT_EQ(failure->kind, GlobalApiError::Kind::refused);
    EXPECT_EQ(failure->status, 500);
    EXPECT_EQ(failure->answer, "Generator is down");
    // The service did answer, so callers must not take this for a missing network even though no
    // package came.
    EXPECT_FALSE(failure->offline());
    EXPECT_EQ(readFile(packageFile()), "the working package");
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(packageFile().parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(TavitGlobalApiClientTest, TransferAndFileFailuresAreThePlatformsErrors) {
    // Offline: the URL-loading error -1009, before anything is sent.
    platform::http::IoThread offline(platform::http::IoThread::Options{.is_online = [] { return false; }});
    // Names under .invalid never resolve. Had the client tried the network anyway, the error would
    // be a failed lookup and not the offline code expected below.
    const Failure noNetwork = generate(client(offline, "https://service.invalid/global/api/"), packageFile());
    ASSERT_NE(noNetwork, std::nullopt);
    EXPECT_EQ(noNetwork->kind, GlobalApiError::Kind::transport);
    EXPECT_EQ(noNetwork->code, UrlErrorCode::not_connected_to_internet);
    EXPECT_TRUE(noNetwork->offline());
    EXPECT_EQ(noNetwork->answer, std::nullopt);

    // A folder that cannot be made, or a download that cannot be put into place: the file system's own
    // error, with its POSIX code.
    routes_.serveGenerator();
    // A plain file where the parent folder should be: making the folder fails with
    // not_a_directory.
    writeFile(root_ / "not-a-folder", "");
    // Here the destination is itself a folder, and not an empty one, so the finished download
    // cannot be moved over it: is_a_directory.
    writeFile(root_ / "a-folder" / "TavitAddin.ppam" / "inside", "");
    const std::pair<fs::path, std::errc> cases[] = {
        {root_ / "not-a-folder" / "TavitAddin.ppam", std::errc::not_a_directory},
        {root_ / "a-folder" / "TavitAddin.ppam", std::errc::is_a_directory},
    };
    for (const auto& [destination, code] : cases) {
        const Failure failure = generate(client(), destination);
        // Must be an ASSERT, since the lines after it dereference failure.
        ASSERT_NE(failure, std::nullopt) << destination;
        EXPECT_EQ(failure->kind, GlobalApiError::Kind::file) << failure->text;
        EXPECT_EQ(failure->fileError, code) << failure->text;
        EXPECT_FALSE(failure->offline());
    }
}

TEST_F(TavitGlobalApiClientTest, ThePresentationLandsUnderItsSafeNameInAPrivateFolder) {
    // The suggested name climbs out of the folder and passes through another one; only its last
    // part may be used.
    routes_.servePresentation("deck bytes", "attachment; filename=\"../../.bashrc/Tavit Onboarding.pptx\"");
    // Not created here, so the client has to make it as well as the private folder inside it.
    const fs::path temporary = root_ / "tmp";

    const auto [file, failure] = download(client(), temporary);
    ASSERT_EQ(failure, std::nullopt);
    EXPECT_EQ(file.filename(), "Tavit Onboarding.pptx");
    EXPECT_EQ(readFile(file), "deck bytes");
    const fs::path folder = file.parent_path();
    EXPECT_EQ(folder.parent_path(), temporary);
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds; 0700 leaves access to the owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    const auto request = standIn_.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/global/api/powerpoint-addin/presentation");
    EXPECT_EQ(request.header("x-client-id"), "instance-1");

    // A refused download leaves no folder behind.
    standIn_.on("GET", standins::service::kOnboardingPresentationPath, Reply::withStatus(404, "gone"));
    EXPECT_NE(download(client(), temporary).second, std::nullopt);
    // The one entry is the folder of the first, successful download; a folder left by the refused
    // one would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary), fs::directory_iterator()), 1);
}

TEST(TavitGlobalApiClientNames, SuggestedNamesBecomePlainPresentationNames) {
    struct Case {
        std::optional<std::string_view> disposition;
        std::string_view url;
        std::string expected;
    };
    // Directory parts are cut at / and at \, leading dots and the line break go, and filename*
    // wins over filename. An extension that is not a presentation's is kept and .pptx added, so
    // "run.sh" becomes "run.sh.pptx", while .PPTX and .ppsx stay as they are. The doubled
    // backslashes are escapes within the quoted header value: it reads ..\..\evil.app and ends as
    // "evil.app.pptx". With ".." nothing is left, so the name falls back to "Onboarding.pptx".
    const Case cases[] = {
        {"attachment; filename=\"Deck.pptx\"", "https://h/p", "Deck.pptx"},
        {"attachment; filename=Deck.PPTX", "https://h/p", "Deck.PPTX"},
        {"attachment; filename=\"a.pptx\"; filename*=UTF-8''Pr%C3%A9sentation.pptx", "https://h/p",
         "Présentation.pptx"},
        {"attachment; filename=\"/etc/cron.d/job\"", "https://h/p", "job.pptx"},
        {"attachment; filename=\"..\\\\..\\\\evil.app\"", "https://h/p", "evil.app.pptx"},
        {"attachment; filename=\".hidden.pptx\"", "https://h/p", "hidden.pptx"},
        {"attachment; filename=\"run.sh\"", "https://h/p", "run.sh.pptx"},
        {"attachment; filename=\"line\nbreak.pptx\"", "https://h/p", "linebreak.pptx"},
        {"attachment; filename=\"..\"", "https://h/p", "Onboarding.pptx"},
        {std::nullopt, "https://h/global/api/powerpoint-addin/presentation?x=1", "presentation.pptx"},
        {"inline", "https://h/decks/Welcome%20Deck.ppsx", "Welcome Deck.ppsx"},
    };
    // Without a filename in the header the URL's last path segment serves, percent-decoded and
    // without the query: "Welcome%20Deck.ppsx" gives "Welcome Deck.ppsx", and "presentation?x=1"
    // gives "presentation.pptx".
    for (const auto& testCase : cases) {
        EXPECT_EQ(TavitGlobalApiClient::presentationFileName(testCase.disposition, testCase.url),
                  testCase.expected)
            << testCase.url << " " << testCase.disposition.value_or("(none)");
    }
}

}  // namespace
}  // namespace tavit::app::services
