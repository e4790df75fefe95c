// The app's self-update past the check: scheduled checks with the user's permission, skipped versions,
// and the installation of a found update (download capped at its declared length, signature, archive,
// bundle swap), each against a feed and archives served by the service stand-in and a bundle in a
// temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tavit/app/update/AppUpdateInstaller.h"
#include "tavit/app/update/AppUpdaterDelegate.h"
#include "tavit/app/update/SelfUpdateController.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/base64/Base64.h"
#include "tavit/config/Deployment.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::app::update {
namespace {

namespace fs = std::filesystem;
using common::environment::Environment;
using platform::zip::ZipEntry;
using standins::service::Reply;

// The values go into the XML as they are, without escaping, so identifier and version must hold no
// characters that XML reserves. The executable name is fixed to Tavit, which has to match the
// program path used in bundleEntries and the constructor.
std::string infoPlist(const std::string& identifier, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleExecutable</key><string>Tavit</string>"
           "<key>CFBundleIdentifier</key><string>" +
           identifier + "</string><key>CFBundleVersion</key><string>" + version + "</string></dict></plist>";
}

// Folders come before the files in them. Identifier and version end up only in Info.plist while
// the paths stay the same, so a test can build an archive that looks like Tavit.app but claims to
// be another app or build.
std::vector<ZipEntry> bundleEntries(const std::string& identifier, const std::string& version,
                                    const std::string& program) {
    return {{"Tavit.app/", "", ZipEntry::Kind::directory},
            {"Tavit.app/Contents/", "", ZipEntry::Kind::directory},
            {"Tavit.app/Contents/Info.plist", infoPlist(identifier, version)},
            {"Tavit.app/Contents/MacOS/", "", ZipEntry::Kind::directory},
            {"Tavit.app/Contents/MacOS/Tavit", program}};
}

// A file that cannot be opened reads as an empty string instead of throwing, so a missing program
// shows up as a failed comparison with "old program". Binary mode matters because archives are
// read back through here before they are signed and served.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stands in for the user: it answers from `permission` and `choice` without waiting and logs the
// calls in order. An installation adds progress entries to the log, so tests that install look at
// the last entry, while tests that only check compare the whole list.
class FakeWindows final : public UpdaterUserInterface {
  public:
    platform::async::Task<bool> askPermission() override {
        calls.push_back("permission");
        co_return permission;
    }
    // The log gets the build number ("found 3968"), not the display version. The rest of the offer
    // is kept in `offer`, which holds the latest one and is not reset when a test clears `calls`.
    platform::async::Task<UpdateChoice> showUpdateFound(UpdateOffer found) override {
        calls.push_back("found " + found.version);
        offer = found;
        co_return choice;
    }
    void showProgress(UpdatePhase) override { calls.push_back("progress"); }
    void closeProgress() override { calls.push_back("close progress"); }
    platform::async::Task<void> showMessage(std::string title, std::string text) override {
        calls.push_back("message " + title + ": " + text);
        co_return;
    }

    // Both answers are read when the window is asked, so a test may change them between two checks
    // of the same controller.
    bool permission = true;
    UpdateChoice choice = UpdateChoice::install;
    std::vector<std::string> calls;
    std::optional<UpdateOffer> offer;
};

class AppUpdateTest : public ::testing::Test {
  protected:
    // Installs build 3967 as the app to be replaced. The folders must exist first, since an
    // ofstream creates none, and the unnamed streams close at the end of their statements, so both
    // files are complete before the test begins.
    AppUpdateTest() {
        fs::create_directories(applications_ / "Tavit.app" / "Contents" / "MacOS");
        std::ofstream(applications_ / "Tavit.app" / "Contents" / "Info.plist")
            << infoPlist("com.tavit.tfm", "3967");
        std::ofstream(applications_ / "Tavit.app" / "Contents" / "MacOS" / "Tavit") << "old program";
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    ~AppUpdateTest() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Runs before the fixture's members are destroyed, so the loop and the scope are closed while
    // the session, the windows and the server still exist.
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    // The feed offers build 3968 in `archive` (declaring `declared` bytes, or the archive's size), signed
    // with the key unless `signature` says otherwise.
    void serve(const std::string& archive, std::optional<std::int64_t> declared = std::nullopt,
               std::optional<std::string> signature = std::nullopt,
               std::optional<std::string> enclosure = std::nullopt) {
        // The signature covers the exact bytes that are served, so a case that alters only the
        // declared length still carries a valid signature and has to be caught by the size check.
        const platform::crypto::Ed25519Signature signed_ = key_.secret_key.sign(archive);
        // An absent `signature` means the right one is used; a given but empty string means the
        // feed item gets no signature attribute at all.
        const std::string ed = signature.value_or(platform::base64::encode({signed_.begin(), signed_.end()}));
        std::string item =
            "<item><title>Tavit 1.14.2</title><sparkle:version>3968</sparkle:version>"
            "<sparkle:shortVersionString>1.14.2</sparkle:shortVersionString>"
            "<description><![CDATA[<ul><li>Faster &amp; safer</li></ul>]]></description>"
            "<enclosure url=\"" +
            enclosure.value_or(standIn_.url("/Tavit-3968.zip")) + "\" length=\"" +
            std::to_string(declared.value_or(static_cast<std::int64_t>(archive.size()))) + "\"";
        if (!ed.empty())
            item += " sparkle:edSignature=\"" + ed + "\"";
        item += " type=\"application/octet-stream\"/></item>";
        // Tests call this repeatedly or register the archive's path again afterwards, and rely on
        // the later reply for a path taking the place of the earlier one.
        standIn_.on(
            "GET", "/tavit-for-mac/appcast.xml",
            Reply::withStatus(
                200,
                std::string(R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:sparkle=")") +
                    std::string(config::kAppcastNamespaceURI) + "\"><channel>" + item + "</channel></rss>"));
        standIn_.on("GET", "/Tavit-3968.zip", Reply::withStatus(200, archive));
    }

    // The archive is written under root_, outside Applications, so it does not appear when a test
    // lists that folder for leftovers. The file of an earlier call is removed first because the
    // path is reused.
    std::string archiveOf(const std::vector<ZipEntry>& entries) {
        const fs::path path = root_ / "archive.zip";
        fs::remove(path);
        platform::zip::write_archive(path, entries).value();
        return readFile(path);
    }

    // `installs`: false leaves the installation out, as a process that cannot install updates does.
    std::shared_ptr<SelfUpdateController> controller(bool withKey = true, bool installs = true) {
        const common::endpoints::ServiceWebHosts hosts{standIn_.baseUrl(), standIn_.baseUrl(),
                                                       standIn_.baseUrl()};
        SelfUpdateController::Optional optional;
        optional.hostDisplayVersion = "1.14.1";
        // Two clocks are in play: the timers follow the manual loop, while the time of day comes
        // from now_. A test that lets time pass has to move both by the same amount.
        optional.scheduledChecks.emplace(
            SelfUpdateController::ScheduledChecks{UpdaterSettings(settings_), loop_.clock()});
        optional.ui = windows_;
        // Without a key the installer is still present but has nothing to verify against, which is
        // a different refusal from having no installation at all.
        if (installs)
            optional.installation.emplace(SelfUpdateController::Installation{
                .installer = std::make_shared<const AppUpdateInstaller>(AppUpdateInstaller::Options{
                    .bundlePath = applications_ / "Tavit.app",
                    .bundleIdentifier = "com.tavit.tfm",
                    .publicKey = withKey ? std::optional(key_.public_key) : std::nullopt,
                    .session = session_,
                    .work = loop_}),
                .relaunchArguments = {"-RunType", "standard"},
                .terminate = [this] { ++terminated_; }});
        // The host is build 3967 and the feed offers 3968, so the item counts as newer. The
        // callbacks capture the fixture, so a controller must not be used after its test ends.
        return SelfUpdateController::make(
            std::make_shared<AppUpdaterDelegate>(Environment::production, hosts, out_),
            {.configuredFeedUrl = standIn_.url("/tavit-for-mac/appcast.xml"),
             .hostVersion = "3967",
             .session = session_,
             .main = loop_,
             .scope = scope_,
             .now = [this] { return now_; }},
            std::move(optional));
    }

    // Network replies arrive from another thread, so the loop has to be pumped until the cycle
    // ends. The final run drains what the end of the cycle left queued, so that the log is
    // complete when a test reads it.
    void checkAndWait(const std::shared_ptr<SelfUpdateController>& updater) {
        updater->checkForUpdates();
        tavit::testing::waitUntil(loop_, [&] { return !updater->isCycleRunning(); });
        loop_.run_until_idle();
    }

    std::string installedProgram() const {
        return readFile(applications_ / "Tavit.app/Contents/MacOS/Tavit");
    }

    // mkdtemp rewrites the X characters in place and therefore needs the string's writable buffer.
    // The folder is unique, so tests running side by side do not share a bundle or preferences.
    const fs::path root_ = [] {
        std::string pattern = (fs::temp_directory_path() / "app-update-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    const fs::path applications_ = root_ / "Applications";
    // Preferences live in the test's own folder and the argument domain is given explicitly, so
    // neither the user's real settings nor the test program's arguments affect the schedule.
    platform::settings::UserDefaults settings_{
        "com.tavit.tfm",
        {.folder = root_ / "Preferences", .arguments = platform::settings::ArgumentDomain()}};
    // A fresh pair for each fixture: the secret half signs in serve, the public half goes to the
    // installer in controller.
    const platform::crypto::Ed25519KeyPair key_ = platform::crypto::generate_ed25519_key_pair();
    std::chrono::system_clock::time_point now_ =
        std::chrono::system_clock::time_point(std::chrono::hours(500000));
    std::shared_ptr<FakeWindows> windows_ = std::make_shared<FakeWindows>();
    int terminated_ = 0;
    standins::service::ServiceStandIn standIn_;
    platform::http::IoThread io_;
    platform::http::Session session_{
        io_, [this] {
            platform::http::SessionConfiguration configuration;
            configuration.trust = platform::http::TlsTrust::only(standIn_.authority().certificatePem());
            // Only the declared length may bound an archive's download,
            // whatever the session itself allows.
            configuration.max_body_size = std::size_t{4} << 30;
            return configuration;
        }()};
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"test"};
    std::ostringstream out_;
};

// Follows the default answer, install, from the feed to the swapped bundle. The terminate callback
// is not reached, because the text file that replaces the program cannot be launched.
TEST_F(AppUpdateTest, AnInstalledUpdateReplacesTheBundleKeepsTheOldOneAndEndsTheApp) {
    serve(archiveOf(bundleEntries("com.tavit.tfm", "3968", "new program")));
    checkAndWait(controller());

    EXPECT_EQ(installedProgram(), "new program");
    const fs::path previous = AppUpdateInstaller::previousBundlePath(applications_ / "Tavit.app");
    EXPECT_EQ(previous, applications_ / ".Tavit.app.previous");
    EXPECT_EQ(readFile(previous / "Contents/MacOS/Tavit"), "old program");
    ASSERT_TRUE(windows_->offer);
    EXPECT_EQ(windows_->offer->displayVersion, "1.14.2");
    EXPECT_EQ(windows_->offer->currentDisplayVersion, "1.14.1");
    // The feed's HTML list is turned into plain text: the li element becomes a bullet and the
    // escaped ampersand becomes a plain one. The display versions above come from
    // sparkle:shortVersionString and hostDisplayVersion, not from the build numbers.
    EXPECT_EQ(windows_->offer->releaseNotes, "• Faster & safer");
    // The program of the new bundle is no executable here: the update stays, the user is told.
    EXPECT_EQ(terminated_, 0);
    EXPECT_NE(windows_->calls.back().find("could not be started again"), std::string::npos)
        << windows_->calls.back();

    // The new app's start removes the old bundle; nothing is left of the staging either.
    EXPECT_TRUE(AppUpdateInstaller::removePreviousBundle(applications_ / "Tavit.app"));
    // The directory iterator also returns names that start with a dot, so a hidden staging folder
    // or a remaining previous bundle would show up in this list.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(applications_))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Tavit.app"});
}

// The update is still found and offered; the failure comes only after the user chooses to install.
TEST_F(AppUpdateTest, WithoutAnInstallationTheUsersInstallFailsAndTheAppStaysAsItIs) {
    serve(archiveOf(bundleEntries("com.tavit.tfm", "3968", "new program")));
    checkAndWait(controller(true, false));

    ASSERT_TRUE(windows_->offer);
    ASSERT_FALSE(windows_->calls.empty());
    EXPECT_EQ(windows_->calls.back(), "message Update Error!: This app cannot install updates.");
    EXPECT_EQ(installedProgram(), "old program");
    EXPECT_FALSE(fs::exists(AppUpdateInstaller::previousBundlePath(applications_ / "Tavit.app")));
    EXPECT_EQ(terminated_, 0);
}

TEST_F(AppUpdateTest, ABadUpdateIsRefusedWithAClearMessageAndTheAppUntouched) {
    const std::string good = archiveOf(bundleEntries("com.tavit.tfm", "3968", "new program"));
    // Two steps up from Tavit.app lead one folder above the place of unpacking: into root_ if that
    // place is Applications, into Applications if it is a folder inside it. The listing and the
    // check for "escaped" at the end of the loop cover both.
    std::vector<ZipEntry> escaping = bundleEntries("com.tavit.tfm", "3968", "new program");
    escaping.push_back({"Tavit.app/../../escaped", "outside"});
    // A well-formed signature over the very same bytes, so the key is the only thing wrong in this
    // case.
    const platform::crypto::Ed25519Signature other =
        platform::crypto::generate_ed25519_key_pair().secret_key.sign(good);
    struct Case {
        const char* name;
        std::string archive;
        std::optional<std::int64_t> declared;
        std::optional<std::string> signature;
        bool withKey;
        const char* message;
        std::optional<std::string> enclosure = std::nullopt;
    };
    // Cases start from the good archive and spoil one thing. The size cases declare ten bytes more
    // or fewer than are served; the wrong app, wrong version and unpacking cases are correctly
    // signed, so they get past the signature and must be refused by a later step.
    const std::vector<Case> cases{
        {"signed by another key", good, std::nullopt, platform::base64::encode({other.begin(), other.end()}),
         true, "signature is not valid"},
        {"unsigned", good, std::nullopt, std::string(), true, "is not signed"},
        {"truncated", good, static_cast<std::int64_t>(good.size()) + 10, std::nullopt, true,
         "size the feed declares"},
        {"longer than declared", good, static_cast<std::int64_t>(good.size()) - 10, std::nullopt, true,
         "size the feed declares"},
        {"no key in the build", good, std::nullopt, std::nullopt, false, "accepts no updates"},
        {"another app", archiveOf(bundleEntries("com.example.other", "3968", "x")), std::nullopt,
         std::nullopt, true, "not an update of this app"},
        {"another version", archiveOf(bundleEntries("com.tavit.tfm", "3999", "x")), std::nullopt,
         std::nullopt, true, "not the version the feed offers"},
        {"a path leaving the archive", archiveOf(escaping), std::nullopt, std::nullopt, true,
         "could not be unpacked"},
        {"not an archive", "this is no zip", std::nullopt, std::nullopt, true, "could not be unpacked"},
        {"over plain http", good, std::nullopt, std::nullopt, true, "not https",
         "http://127.0.0.1:" + std::to_string(standIn_.port()) + "/Tavit-3968.zip"},
    };
    // The cases share one installed bundle, so damage done by one would also show in those after
    // it. The log is cleared so that the last entry belongs to the current case, and a new
    // controller is made because the key differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows_->calls.clear();
        serve(c.archive, c.declared, c.signature, c.enclosure);
        checkAndWait(controller(c.withKey));
        ASSERT_FALSE(windows_->calls.empty());
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix; the next check then looks for the reason anywhere in the text.
        EXPECT_EQ(windows_->calls.back().rfind("message Update Error!: ", 0), 0u) << windows_->calls.back();
        EXPECT_NE(windows_->calls.back().find(c.message), std::string::npos) << windows_->calls.back();
        EXPECT_EQ(installedProgram(), "old program");
        EXPECT_EQ(terminated_, 0);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(applications_))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"Tavit.app"});
        EXPECT_FALSE(fs::exists(root_ / "escaped"));
    }
}

TEST_F(AppUpdateTest, AnArchiveLongerThanDeclaredIsCutOffNearTheDeclaredLength) {
    // The server would send 16 times the declared 16 MiB; the client must stop it there, not read on (nor
    // at a multiple of the declared length: the buffers' slack below is a fraction of it).
    constexpr std::size_t kDeclared = 16 << 20;
    // This call sets up the feed, which declares 16 MiB; the reply for the archive's path is then
    // replaced below by the one that goes on sending.
    serve(std::string(kDeclared, 'z'));
    Reply endless;
    endless.body.assign(kDeclared, 'z');
    endless.contentType = "application/octet-stream";
    endless.chunkSize = 64 * 1024;
    endless.repeat = 16;
    // The counter is shared, so the copy of the reply held by the server and the one in this test
    // count into the same number.
    endless.sentBytes = std::make_shared<std::atomic<std::size_t>>(0);
    standIn_.on("GET", "/Tavit-3968.zip", endless);
    checkAndWait(controller());

    ASSERT_FALSE(windows_->calls.empty());
    EXPECT_NE(windows_->calls.back().find("size the feed declares"), std::string::npos)
        << windows_->calls.back();
    // Past the declared length only what the connection's buffers held on the way.
    EXPECT_LT(endless.sentBytes->load(), kDeclared + (16u << 20))
        << "the transfer went on past the declared length";
    EXPECT_EQ(installedProgram(), "old program");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(applications_))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Tavit.app"});
}

TEST_F(AppUpdateTest, ScheduledChecksAskOnceThenRunAtTheInterval) {
    serve(archiveOf(bundleEntries("com.tavit.tfm", "3968", "new program")));
    // With "later" no archive is downloaded, so the request count equals the number of times the
    // feed was read.
    windows_->choice = UpdateChoice::later;
    auto updater = controller();
    updater->startUpdater();
    // Both conditions are needed: no cycle is running before the first one begins, and the request
    // is counted before its cycle has finished.
    tavit::testing::waitUntil(loop_,
                              [&] { return standIn_.requestCount() == 1u && !updater->isCycleRunning(); });
    loop_.run_until_idle();
    EXPECT_EQ(windows_->calls, (std::vector<std::string>{"permission", "found 3968"}));
    EXPECT_EQ(UpdaterSettings(settings_).automaticChecksEnabled(), true);
    EXPECT_EQ(installedProgram(), "old program");

    // Nothing before the interval has passed, one more check when it has.
    now_ += std::chrono::hours(23);
    // The time of day is moved before the loop, so a timer that fires during the advance already
    // sees the new time. 23 hours leave one hour of the 24-hour interval; the next step completes
    // it.
    loop_.advance(std::chrono::hours(23));
    EXPECT_EQ(standIn_.requestCount(), 1u);
    now_ += std::chrono::hours(1);
    loop_.advance(std::chrono::hours(1));
    tavit::testing::waitUntil(loop_,
                              [&] { return standIn_.requestCount() == 2u && !updater->isCycleRunning(); });
    loop_.run_until_idle();
    // No second "permission" entry: the first answer was stored and is not asked for again.
    EXPECT_EQ(windows_->calls, (std::vector<std::string>{"permission", "found 3968", "found 3968"}));
}

TEST_F(AppUpdateTest, ALastCheckTimeGivenForTheRunStillWaitsTheIntervalAfterEachCheck) {
    // "-SULastCheckTime 0" outranks the time each check stores: only the run's own checks can hold the
    // schedule back.
    settings_ = platform::settings::UserDefaults(
        "com.tavit.tfm", {.folder = root_ / "Preferences",
                          .arguments = platform::settings::ArgumentDomain::parse({"-SULastCheckTime", "0"})});
    serve(archiveOf(bundleEntries("com.tavit.tfm", "3968", "new program")));
    windows_->choice = UpdateChoice::later;
    // Permission is stored beforehand, so the updater does not ask, and the log at the end holds
    // only the two offers.
    UpdaterSettings(settings_).setAutomaticChecksEnabled(true);
    // Made after settings_ was replaced, because the controller takes its settings from that
    // member when it is built.
    auto updater = controller();
    updater->startUpdater();
    tavit::testing::waitUntil(loop_,
                              [&] { return standIn_.requestCount() == 1u && !updater->isCycleRunning(); });
    // Requests are counted on the server's side, so reading the count right away could miss a
    // check that had just begun. Half a second of real time lets such a request arrive; false
    // means the wait ran out without one.
    EXPECT_FALSE(
        loop_.run_until([&] { return standIn_.requestCount() > 1u; }, std::chrono::milliseconds(500)));
    now_ += std::chrono::hours(23);
    loop_.advance(std::chrono::hours(23));
    EXPECT_FALSE(
        loop_.run_until([&] { return standIn_.requestCount() > 1u; }, std::chrono::milliseconds(200)));
    now_ += std::chrono::hours(1);
    loop_.advance(std::chrono::hours(1));
    tavit::testing::waitUntil(loop_,
                              [&] { return standIn_.requestCount() == 2u && !updater->isCycleRunning(); });
    // The same wait after the second check, since the time given for the run would make a further
    // check look due here as well.
    EXPECT_FALSE(
        loop_.run_until([&] { return standIn_.requestCount() > 2u; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(windows_->calls, (std::vector<std::string>{"found 3968", "found 3968"}));
}

TEST_F(AppUpdateTest, WithoutPermissionNothingIsChecked) {
    serve(archiveOf(bundleEntries("com.tavit.tfm", "3968", "new program")));
    windows_->permission = false;
    auto updater = controller();
    updater->startUpdater();
    loop_.run_until_idle();
    now_ += std::chrono::hours(48);
    // 48 hours are two full intervals, so a schedule started in spite of the refusal would have
    // read the feed by now.
    loop_.advance(std::chrono::hours(48));
    EXPECT_EQ(windows_->calls, std::vector<std::string>{"permission"});
    EXPECT_EQ(UpdaterSettings(settings_).automaticChecksEnabled(), false);
    EXPECT_EQ(standIn_.requestCount(), 0u);
}

TEST_F(AppUpdateTest, ASkippedVersionIsOfferedOnlyWhenTheUserAsks) {
    serve(archiveOf(bundleEntries("com.tavit.tfm", "3968", "new program")));
    windows_->choice = UpdateChoice::skip;
    // The user's own check alone: with scheduled checks allowed, the first of them would run beside it,
    // and which of the two checks the feed (once or twice) would depend on how soon the feed answers.
    UpdaterSettings(settings_).setAutomaticChecksEnabled(false);
    // The user's answer "skip" is stored in the settings, which is how the second controller below
    // comes to know of it.
    checkAndWait(controller());
    EXPECT_EQ(standIn_.requestCount(), 1u);
    EXPECT_EQ(UpdaterSettings(settings_).skippedVersion(), "3968");

    // The scheduled check, a day later, passes over it ...
    windows_->calls.clear();
    UpdaterSettings(settings_).setAutomaticChecksEnabled(true);
    auto updater = controller();
    updater->startUpdater();
    loop_.run_until_idle();
    // The new controller does not check at once: the time of the user's check was stored, and no
    // time has passed on the test's clock since.
    EXPECT_EQ(standIn_.requestCount(), 1u);
    now_ += std::chrono::hours(24);
    loop_.advance(std::chrono::hours(24));
    tavit::testing::waitUntil(loop_,
                              [&] { return standIn_.requestCount() == 2u && !updater->isCycleRunning(); });
    loop_.run_until_idle();
    // The feed was read a second time, yet no window was shown: neither the skipped build nor,
    // with checks already allowed, the question for permission.
    EXPECT_TRUE(windows_->calls.empty());
    // ... the user's own check shows it again.
    windows_->choice = UpdateChoice::later;
    checkAndWait(updater);
    EXPECT_EQ(windows_->calls, (std::vector<std::string>{"found 3968"}));
    EXPECT_EQ(installedProgram(), "old program");
}

}  // namespace
}  // namespace tavit::app::update
