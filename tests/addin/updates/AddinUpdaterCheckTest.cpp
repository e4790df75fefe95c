#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestFiles.h"
#include "UpdaterTestSupport.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/codesign/CodeSignature.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/config/Deployment.h"
#include "tavit/http/IoThread.h"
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
using namespace std::chrono;
using platform::log::Level;
using standins::service::AddinUpdateRoutes;
using standins::service::Reply;
using standins::service::ServiceStandIn;
using testing::Action;

// Serving, requesting and counting all use this one path; if they differed, feedRequests() would
// stay at zero.
constexpr const char* kFeedPath = "/tavit-for-mac/updates/appcast.xml";

// Built once and shared, because the service and the client session must use the same authority.
// The service options take its address, so it has to outlive each fixture, which the static
// storage ensures.
const standins::service::TestCertificateAuthority& feedAuthority() {
    static const standins::service::TestCertificateAuthority authority;
    return authority;
}

// Staging that waits a virtual day, so that a test can cancel it meanwhile.
async::Task<UpdaterResult<AddinLibraryUpdateManifest>> stageSlowly(async::Clock* clock,
                                                                   AddinAppcastUpdateCandidate) {
    // The sleep is on the loop's clock and not on real time, so the test can see it as a pending
    // timer and cancel exactly here.
    co_await async::sleep_for(*clock, hours(24));
    co_return AddinLibraryUpdateManifest{"libTavitAddin.dylib", "1.15.0", "4001", kRunningIdentity};
}

// The updater is taken by value, so the coroutine frame keeps it alive while the check is
// suspended. `done` is a bare pointer: the caller must not leave its scope before the flag is set.
async::Task<void> checkThenMark(std::shared_ptr<AddinUpdater> updater, bool* done) {
    co_await updater->checkForUpdates();
    *done = true;
}

class AddinUpdaterCheckTest : public ::testing::Test, public testing::UpdaterFixture {
  protected:
    // The override stands in for account flags, which are not loaded here; without it policy would
    // deny the checks. The body may use `routes` although it is declared further down, since
    // members are constructed before the body runs.
    AddinUpdaterCheckTest() {
        setPreference(kLocalEnabledOverrideKey, true);
        routes.serveGenerator();
    }

    http::Session session() {
        http::SessionConfiguration configuration;
        configuration.trust = http::TlsTrust::only(feedAuthority().certificatePem());
        return http::Session(io, std::move(configuration));
    }

    // Each call makes a new updater over the same stores and folders, which is how a test plays
    // the next start of the program. Set `stager` before calling it.
    std::shared_ptr<AddinUpdater> updater() { return makeUpdater(standIn.url(kFeedPath), session()); }

    // A feed of one item of `build` whose package is served at "/u.zip".
    void serveFeed(const std::string& build, const std::string& package) {
        // Both elements name the same package, but the enclosure gives a length of 1 and the
        // add-in element the true size, so the two can be told apart. The build goes into
        // sparkle:version while the short version stays 1.15.0.
        const std::string url = routes.servePackage("/u.zip", package);
        routes.serveFeed(
            kFeedPath,
            "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(tavit::config::kAppcastNamespaceURI) +
                "\" xmlns:tavit=\"" + std::string(kAddinAppcastNamespaceURI) +
                "\"><channel><item><title>Update</title><sparkle:version>" + build +
                "</sparkle:version><sparkle:shortVersionString>1.15.0</sparkle:shortVersionString>"
                "<enclosure url=\"" +
                url + "\" length=\"1\"/><tavit:powerpoint-addin url=\"" + url + "\" length=\"" +
                std::to_string(package.size()) + "\" type=\"application/zip\"/></item></channel></rss>");
    }

    // A real update package: a library and its web-process extension, each signed for our team, and its
    // manifest.
    std::string package(const std::string& build) {
        // Signing works on a path, so each library is written to disk, signed there and read back
        // only when the archive is made. Reading it earlier would pack the unsigned bytes.
        const fs::path library = folder.path() / "sign.dylib";
        // The literal is split after \x7f because a hex escape takes every hex digit that follows:
        // joined, the E of ELF would become part of the escape.
        std::ofstream(library, std::ios::binary | std::ios::trunc) << "\x7f"
                                                                   << "ELF build " << build;
        platform::codesign::sign_code(library, key.secret_key, kTeam);
        const fs::path extension = folder.path() / "sign.so";
        std::ofstream(extension, std::ios::binary | std::ios::trunc) << "\x7f"
                                                                     << "ELF extension build " << build;
        platform::codesign::sign_code(extension, key.secret_key, kTeam);
        const fs::path archive = folder.path() / "package.zip";
        platform::zip::write_archive(
            archive, {{"manifest.json", nlohmann::json{{"addin", "libTavitAddin.dylib"},
                                                       {"version", "1.15.0"},
                                                       {"build", build},
                                                       {"addin_code_identity", kRunningIdentity}}
                                            .dump()},
                      {"libTavitAddin.dylib", readFile(library)},
                      {"WebExtensions/libTavitWebExtension.so", readFile(extension)}})
            .value();
        return readFile(archive);
    }

    // Replaces the fixture's stager with the production one, so it must run before updater(). It
    // stages into the folder that the tests inspect, and the fixed home directory keeps the result
    // independent of the account running the test.
    void useRealStager() {
        AddinUpdateStager::Environment environment{.background = background};
        environment.temporaryDirectory = folder.path();
        environment.homeDirectory = [] { return std::optional<std::string>("/Users/presenter"); };
        // The anchor holds the public half of the key that package() signs with. The validator
        // below captures it by value, because the stager outlives this function.
        const CodeSigningAnchor anchor{key.public_key, kTeam};
        stager = std::make_shared<AddinUpdateStager>(
            platform::log::Logger("AddinUpdateStager", log),
            *platform::url::Url::parse(standIn.url(standins::service::kPackageGeneratorPath)), kCurrentBuild,
            kRunningIdentity, std::map<std::string, std::string>{}, paths().stagedDirectory, session(),
            [anchor](const fs::path& path) { return validateAddinLibraryCodeSignature(path, anchor); },
            std::move(environment));
    }

    // Counts requests for the feed alone; package downloads and generator calls do not change it.
    // The tests use it to tell whether a check got past its guards to the network.
    std::size_t feedRequests() const {
        std::size_t count = 0;
        for (const auto& request : standIn.requests())
            count += request.path == kFeedPath ? 1 : 0;
        return count;
    }

    platform::crypto::Ed25519KeyPair key = platform::crypto::generate_ed25519_key_pair();
    // Must stay above `routes`, which is constructed from it; members are initialised in the order
    // of declaration.
    ServiceStandIn standIn{ServiceStandIn::Options{&feedAuthority()}};
    AddinUpdateRoutes routes{standIn};
    async::ThreadPool background{"updater test", 2};
};

TEST_F(AddinUpdaterCheckTest, AFeedUpdateIsStagedAndReportedInOrder) {
    useRealStager();
    serveFeed("4001", package("4001"));
    const std::shared_ptr<AddinUpdater> checker = updater();
    giveTelemetry(*checker);
    run(checker->checkForUpdates());

    const AddinUpdater::Fields fields = result(checker->fields());
    EXPECT_EQ(fields.state, "downloaded");
    EXPECT_EQ(fields.pendingUpdate, "1.15.0");
    EXPECT_EQ(fields.latestBuild, 4001);
    EXPECT_FALSE(fields.isChecking);
    EXPECT_FALSE(fields.lastError);
    EXPECT_TRUE(fs::exists(paths().stagedDirectory / "libTavitAddin.dylib"));
    // The whole list is compared, so an extra event fails as surely as a missing or misplaced one.
    EXPECT_EQ(telemetry->actions(),
              (std::vector<Action>{Action::updateDetected, Action::verificationSucceeded,
                                   Action::stagingSucceeded}));
    ASSERT_TRUE(fields.telemetrySession);
    // Telemetry joins version and build, 1.15.0 and 4001 giving 1.15.0.4001, whereas pendingUpdate
    // above is the version alone.
    EXPECT_EQ(fields.telemetrySession->targetVersion, "1.15.0.4001");
    // The stored copy has to match the one in memory, as a later start continues from the store.
    EXPECT_EQ(sessionStore->loadSession(), fields.telemetrySession);
    for (const auto& event : telemetry->events)
        EXPECT_EQ(event.updateSessionId, fields.telemetrySession->id);
    const std::vector<std::string> info = messages(Level::info);
    EXPECT_NE(std::find(info.begin(), info.end(),
                        "Updater: Starting manually requested update check. currentBuild=3967, "
                        "currentPowerPointVersion=16.89, channels=[]."),
              info.end());
    EXPECT_EQ(info.back(),
              "Updater: Update check completed with staged payload. version=1.15.0, build=4001.");

    // A pending update stops the next check before the network.
    run(checker->checkForUpdates());
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(messages(Level::info).back(),
              "Updater: Update check skipped because a staged update is already pending.");
}

TEST_F(AddinUpdaterCheckTest, GuardsPostponementPolicyAndNothingNewer) {
    // The feed offers build 3967, the one already running. Equal is not newer, so the check ends
    // up-to-date and the package bytes play no part.
    serveFeed("3967", "irrelevant");
    const std::shared_ptr<AddinUpdater> checker = updater();

    // A postponement in force skips the check; one that ends now has expired and the check goes on.
    postponementStore->setPostponedUntil(date->value + seconds(1));
    run(checker->checkForUpdates());
    EXPECT_EQ(feedRequests(), 0u);
    EXPECT_EQ(messages(Level::info).back(),
              "Updater: Manually requested update check skipped while the update prompt is postponed. "
              "postponedUntil=1767225601.0.");
    postponementStore->setPostponedUntil(date->value);
    run(checker->checkForUpdates());
    EXPECT_EQ(feedRequests(), 1u);
    // Expiry also removes the stored date, so the message about it is logged once and not at each
    // later check.
    EXPECT_FALSE(postponementStore->postponedUntil());
    EXPECT_EQ(
        count("Updater: Postponed update interval expired; update checks and prompts are enabled again. "
              "postponedUntil=1767225600.0."),
        1u);
    AddinUpdater::Fields fields = result(checker->fields());
    EXPECT_EQ(fields.state, "up-to-date");
    EXPECT_EQ(fields.latestVersion, "1.15.0") << "the newest item of the feed, though not newer";
    EXPECT_EQ(fields.latestBuild, 3967);

    // Flags not loaded and no local override: denied.
    folder.defaults().remove(kLocalEnabledOverrideKey);
    run(checker->checkForUpdates());
    EXPECT_EQ(result(checker->fields()).state, "disabled");
    EXPECT_EQ(
        messages(Level::info).back(),
        "Updater: Manually requested update check denied by policy. reason=update feature is not enabled for "
        "the current account or local override, accountFlagsLoaded=false, localEnabledOverride=unset.");
    // The count is unchanged: the denial comes before any request.
    EXPECT_EQ(feedRequests(), 1u);
}

TEST_F(AddinUpdaterCheckTest, TheActorServesOthersWhileACheckWaitsForTheFeed) {
    // The body arrives slowly enough to keep the first check suspended on the feed while the test
    // talks to the updater.
    standIn.on("GET", kFeedPath, Reply::slowBody(4096, 512, milliseconds(100)));
    const std::shared_ptr<AddinUpdater> checker = updater();
    bool firstDone = false;
    scope.spawn(loop, checkThenMark(checker, &firstDone));
    // Once the request has arrived, the first check is past its guards. A snapshot taken earlier
    // might still show the state before it.
    tavit::testing::waitUntil(loop, [&] { return feedRequests() == 1; });

    const AddinUpdaterStateSnapshot during = result(checker->stateSnapshot());
    EXPECT_EQ(during.state, "checking");
    EXPECT_TRUE(during.isUpdatesCheckerEnabled);
    run(checker->checkForUpdates());
    EXPECT_EQ(count("Updater: Update check skipped because another check is already running."), 1u);
    EXPECT_FALSE(firstDone) << "the snapshot and the second check did not wait for the feed";

    // This wait is also needed for lifetime: the spawned coroutine writes to `firstDone`, a local
    // of this test.
    tavit::testing::waitUntil(loop, [&] { return firstDone; });
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(result(checker->fields()).state, "failed") << "the body is no feed";
}

TEST_F(AddinUpdaterCheckTest, AnHttpFailureFailsTheCheckAndEndsTheOpenSession) {
    standIn.on("GET", kFeedPath, Reply::withStatus(404));
    const AddinUpdateTelemetrySession open{"s",    "1.14.1.3967", "3967", "1.15.0.4001",
                                           "4001", false,         false,  std::nullopt};
    // Saved before the updater exists, so the failure finds an open session to report under and
    // then has to end it both in memory and in the store.
    sessionStore->saveSession(open);
    const std::shared_ptr<AddinUpdater> checker = updater();
    giveTelemetry(*checker);
    run(checker->checkForUpdates());

    const AddinUpdater::Fields fields = result(checker->fields());
    EXPECT_EQ(fields.state, "failed");
    EXPECT_EQ(fields.lastError, "Appcast endpoint returned HTTP status code 404.");
    EXPECT_FALSE(fields.isChecking);
    EXPECT_FALSE(fields.telemetrySession);
    EXPECT_FALSE(sessionStore->loadSession());
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(telemetry->events[0].action, Action::failed);
    // Stage and reason belong to the kind of error and not to its text, so any message serves to
    // get the expected pair.
    const TelemetryFailure expected = AddinUpdaterError::runtimeError("x").telemetryFailure();
    EXPECT_EQ(telemetry->events[0].stage, expected.stage);
    EXPECT_EQ(telemetry->events[0].failureReason, expected.reason);
    const auto records = log->records();
    const auto failure =
        std::find_if(records.begin(), records.end(), [](const auto& r) { return r.level == Level::error; });
    // Must stop the test here, since the lines below dereference the iterator.
    ASSERT_NE(failure, records.end());
    EXPECT_EQ(failure->message,
              "Updater: Manually requested update check failed. appcastURL=" + standIn.url(kFeedPath) +
                  ". ERROR=" +
                  AddinUpdaterError::runtimeError("Appcast endpoint returned HTTP status code 404.")
                      .logDescription());
    EXPECT_TRUE(failure->metadata.contains("Error"));
}

TEST_F(AddinUpdaterCheckTest, CancellationDuringStagingLeavesItIdleWithTheSessionOpen) {
    serveFeed("4001", "package bytes");
    stager = std::make_shared<testing::ScriptedStager>(
        [clock = &loop.clock()](AddinAppcastUpdateCandidate c) { return stageSlowly(clock, std::move(c)); });
    const std::shared_ptr<AddinUpdater> checker = updater();
    giveTelemetry(*checker);
    auto handle = scope.spawn(loop, checker->checkForUpdates());
    // One pending timer on the clock shows that the check has read the feed and now waits in
    // staging. Cancelling earlier would test a different path.
    tavit::testing::waitUntil(
        loop, [&] { return loop.clock().pending() == 1; }, "staging waits");
    EXPECT_EQ(result(checker->stateSnapshot()).state, "update-available");

    handle.cancel();
    tavit::testing::waitUntil(loop, [&] { return handle.done(); });
    const AddinUpdater::Fields fields = result(checker->fields());
    EXPECT_EQ(fields.state, "idle");
    EXPECT_FALSE(fields.isChecking);
    EXPECT_FALSE(fields.pendingUpdate);
    // Unlike a failure, a cancellation keeps the session open and stored, and no failed event is
    // sent. The same update can then carry on under the same id after a restart.
    EXPECT_TRUE(fields.telemetrySession);
    EXPECT_EQ(sessionStore->loadSession(), fields.telemetrySession);
    EXPECT_EQ(telemetry->actions(), std::vector<Action>{Action::updateDetected});
    EXPECT_EQ(messages(Level::info).back(), "Updater: Scheduled update check cancelled during shutdown.");
}

// Staging that completes a payload in the staged folder and, as it returns, has the check cancelled: the
// shutdown that comes just after staging succeeded.
struct CancelAfterStaging {
    std::filesystem::path stagedDirectory;
    std::function<void()> cancelCheck;
};

async::Task<UpdaterResult<AddinLibraryUpdateManifest>> stageThenCancel(
    std::shared_ptr<CancelAfterStaging> state, AddinAppcastUpdateCandidate) {
    // Both files are written before the cancellation, so the folder holds a complete payload when
    // the check stops.
    testing::writeFile(state->stagedDirectory / "manifest.json", testing::manifestJson("1.15.0", "4001"));
    testing::writeFile(state->stagedDirectory / "libTavitAddin.dylib", "library");
    // Nothing is awaited after this call, so staging still returns success and the check itself
    // has to notice the cancellation.
    state->cancelCheck();
    co_return AddinLibraryUpdateManifest{"libTavitAddin.dylib", "1.15.0", "4001", kRunningIdentity};
}

TEST_F(AddinUpdaterCheckTest, CancellationNoticedAfterStagingLeavesThePayloadForTheNextStart) {
    serveFeed("4001", "package bytes");
    const auto state = std::make_shared<CancelAfterStaging>();
    state->stagedDirectory = paths().stagedDirectory;
    stager = std::make_shared<testing::ScriptedStager>(
        [state](AddinAppcastUpdateCandidate c) { return stageThenCancel(state, std::move(c)); });
    const std::shared_ptr<AddinUpdater> checker = updater();
    giveTelemetry(*checker);
    auto handle = scope.spawn(loop, checker->checkForUpdates());
    // The handle exists only once the check is spawned, so the callback is filled in afterwards.
    // That is early enough because staging needs the feed first, which arrives while the loop runs
    // in the wait below.
    state->cancelCheck = [&handle] { handle.cancel(); };
    tavit::testing::waitUntil(loop, [&] { return handle.done(); });

    const AddinUpdater::Fields fields = result(checker->fields());
    EXPECT_EQ(fields.state, "idle");
    EXPECT_FALSE(fields.pendingUpdate) << "the staged payload is not reported in this run";
    EXPECT_FALSE(fields.isChecking);
    EXPECT_TRUE(fields.telemetrySession) << "the session stays open";
    EXPECT_EQ(telemetry->actions(), std::vector<Action>{Action::updateDetected})
        << "neither verification nor staging is reported";
    EXPECT_EQ(messages(Level::info).back(), "Updater: Scheduled update check cancelled during shutdown.");

    // The next start finds the complete payload in the staged folder.
    const std::shared_ptr<AddinUpdater> next = updater();
    run(next->loadStagedUpdateState());
    EXPECT_EQ(result(next->fields()).pendingUpdate, std::optional<std::string>("1.15.0"));
}

// What the loop asked to sleep, and when to stop it.
struct SleepRecord {
    std::vector<std::uint64_t> waits;
    std::size_t allowed = 0;
};

async::Task<void> recordSleep(std::shared_ptr<SleepRecord> record, std::uint64_t nanoseconds) {
    // The wait is recorded before the limit is tested, so the refused sleep counts too: with
    // `allowed` at 1 the first sleep returns, the second is recorded and throws, and `waits` ends
    // with two entries.
    record->waits.push_back(nanoseconds);
    if (record->waits.size() > record->allowed)
        throw async::TaskCancelled();
    // Without a co_ keyword in the body this would be an ordinary function, and the exception
    // would leave the call itself instead of the awaited task.
    co_return;
}

async::Task<void> countCheck(std::shared_ptr<int> checks) {
    ++*checks;
    co_return;
}

TEST_F(AddinUpdaterCheckTest, TheScheduledLoop) {
    // An empty channel lets each check finish without staging anything; a pending update would
    // stop the later checks before the feed.
    routes.serveFeed(kFeedPath, "<rss version=\"2.0\"><channel></channel></rss>");
    const std::shared_ptr<AddinUpdater> checker = updater();
    const auto record = std::make_shared<SleepRecord>();
    const auto checks = std::make_shared<int>(0);
    const auto sleep = [record](std::uint64_t ns) { return recordSleep(record, ns); };
    const auto afterCheck = [checks] { return countCheck(checks); };

    // Off by default: one line, no check.
    run(checker->runScheduledChecks(sleep, afterCheck));
    EXPECT_EQ(count("Updater: Scheduled update checks are disabled by preference."), 1u);
    EXPECT_EQ(feedRequests(), 0u);
    EXPECT_TRUE(record->waits.empty());

    // A check at once, then the interval, clamped to an hour; a throwing sleep ends the loop.
    setPreference(kEnableAutomaticChecksKey, "yes");
    setPreference(kScheduledCheckIntervalKey, 60);
    record->allowed = 1;
    // The passes run check, callback, sleep, then check, callback and the sleep that throws. That
    // gives two requests and two callbacks, and the preference of 60 seconds becomes 3600 seconds,
    // or 3'600'000'000'000 ns, in both waits.
    run(checker->runScheduledChecks(sleep, afterCheck));
    EXPECT_EQ(feedRequests(), 2u);
    EXPECT_EQ(*checks, 2);
    EXPECT_EQ(record->waits, (std::vector<std::uint64_t>{3'600'000'000'000, 3'600'000'000'000}));

    // Turning the preference off ends the loop at its next pass.
    record->waits.clear();
    // Five is more than the loop needs, so its end must come from the preference and not from a
    // throwing sleep.
    record->allowed = 5;
    const auto turnOff = [this, checks] {
        setPreference(kEnableAutomaticChecksKey, false);
        return countCheck(checks);
    };
    // The callback turns the preference off after the first check. The loop still sleeps once,
    // then finds it off: one more request makes three, and the disabled line appears a second
    // time.
    run(checker->runScheduledChecks(sleep, turnOff));
    EXPECT_EQ(feedRequests(), 3u);
    EXPECT_EQ(record->waits.size(), 1u);
    EXPECT_EQ(count("Updater: Scheduled update checks are disabled by preference."), 2u);
}

TEST_F(AddinUpdaterCheckTest, PromptsAndInstallationOutcomesInTheSession) {
    const std::shared_ptr<AddinUpdater> checker = updater();
    giveTelemetry(*checker);
    run(checker->trackUpdateAction(Action::updateNowClicked));
    run(checker->trackUpdateFailure(FailureStage::restartPreparation, FailureReason::unknown));
    EXPECT_TRUE(telemetry->events.empty()) << "no session, nothing to report";
    EXPECT_EQ(count("Updater: No complete, newer staged update was found."), 0u) << "and no reload";

    // Postponing stores now + the interval.
    const AddinUpdater::Date until = result(checker->postponeUpdatePrompt());
    // The default interval is a day: 1767225600 + 86400 = 1767312000, the number in the log line
    // below.
    EXPECT_EQ(until, date->value + hours(24));
    EXPECT_EQ(postponementStore->postponedUntil(), until);
    EXPECT_EQ(
        messages(Level::info).back(),
        "Updater: User postponed the update prompt. intervalSeconds=86400.0, postponedUntil=1767312000.0.");
    EXPECT_TRUE(result(checker->stateSnapshot()).isPostponed());
    // The clock moves exactly to the end of the postponement, which already counts as expired.
    date->value = until;
    EXPECT_FALSE(result(checker->stateSnapshot()).isPostponed());
    EXPECT_FALSE(result(checker->stateSnapshot()).isPostponed());
    EXPECT_EQ(
        count("Updater: Postponed update interval expired; update checks and prompts are enabled again. "
              "postponedUntil=1767312000.0."),
        1u)
        << "only the first reader after expiry";

    stage("1.15.0", "4001");
    run(checker->loadStagedUpdateState());
    // Loading the staged update opens a session and reports it, so the list is emptied to let the
    // indexes below start at zero.
    telemetry->events.clear();
    // The flag kept in the session makes repeated displays report once, and being stored it is
    // there for a later start as well.
    for (int i = 0; i < 3; ++i)
        run(checker->trackNotificationDisplayed());
    EXPECT_EQ(telemetry->actions(), std::vector<Action>{Action::notificationDisplayed});
    EXPECT_TRUE(sessionStore->loadSession()->notificationDisplayed);

    const AddinUpdateTelemetrySession::PendingInstallationOutcome succeeded{
        100, 200, true, FailureStage::installation, FailureReason::unknown};
    // One recorded outcome yields two events, each with its own time: the start at 100 and the
    // success at 200, after the display event at index 0.
    run(checker->recordInstallationOutcome(succeeded));
    ASSERT_EQ(telemetry->events.size(), 3u);
    EXPECT_EQ(telemetry->events[1].action, Action::installationStarted);
    EXPECT_EQ(telemetry->events[1].occurredAt, 100);
    EXPECT_EQ(telemetry->events[2].action, Action::installationSucceeded);
    EXPECT_EQ(telemetry->events[2].occurredAt, 200);
    // Success does not end the session: it stays open for verification, and the outcome just
    // reported is not kept as pending.
    EXPECT_TRUE(sessionStore->loadSession()->awaitingVerification);
    EXPECT_FALSE(sessionStore->loadSession()->pendingInstallationOutcome);

    const AddinUpdateTelemetrySession::PendingInstallationOutcome failed{
        300, 400, false, FailureStage::installation, FailureReason::rollbackFailed};
    run(checker->recordInstallationOutcome(failed));
    // Two more events follow, the start at index 3 and the failure at index 4. A failed
    // installation, unlike a successful one, removes the session.
    ASSERT_EQ(telemetry->events.size(), 5u);
    EXPECT_EQ(telemetry->events[4].action, Action::failed);
    EXPECT_EQ(telemetry->events[4].failureReason, FailureReason::rollbackFailed);
    EXPECT_EQ(telemetry->events[4].occurredAt, 400);
    EXPECT_FALSE(sessionStore->loadSession());

    // A failed restart preparation ends the session; the staged update then gets a new one.
    run(checker->loadStagedUpdateState());
    // The payload is still staged, so loading it again opens a session although the failure above
    // ended the last one.
    const std::string first = result(checker->fields()).telemetrySession->id;
    run(checker->trackUpdateFailure(FailureStage::restartPreparation, FailureReason::relaunchHelperFailed));
    const AddinUpdater::Fields fields = result(checker->fields());
    EXPECT_EQ(fields.state, "downloaded");
    ASSERT_TRUE(fields.telemetrySession);
    // The staged update outlives the failure, but its reporting starts afresh: a new id, and an
    // updateDetected event after the one for the failure.
    EXPECT_NE(fields.telemetrySession->id, first);
    EXPECT_EQ(telemetry->actions().back(), Action::updateDetected);
}

TEST(AddinUpdateStateTest, ThePagesReceiveTheSnapshotWithNullsAndNoAbsentPendingUpdate) {
    AddinUpdaterStateSnapshot snapshot;
    snapshot.state = "idle";
    snapshot.postponeUpdateInterval = 86400;
    snapshot.appcastURL = "https://download.example/tavit-for-mac/updates/appcast.xml";
    // An absent pendingUpdate leaves its key out, while absent values within updatePolicies are
    // written as null. The comparison also fixes the key order and the interval's form as a
    // floating-point number, 86400.0.
    EXPECT_EQ(
        common::JSONWriter{}.encode(addinUpdateState(snapshot)),
        R"({"isAdminRequired":false,"isUpdatesCheckerEnabled":false,"updatePolicies":{)"
        R"("appcastUrl":"https://download.example/tavit-for-mac/updates/appcast.xml","lastError":null,)"
        R"("latestBuild":null,"latestVersion":null,"postponeUpdateInterval":86400.0,"postponedUntil":null,)"
        R"("state":"idle"}})");

    snapshot.state = "downloaded";
    snapshot.pendingUpdate = "1.15.0";
    snapshot.latestVersion = "1.15.0";
    snapshot.latestBuild = 4001;
    snapshot.lastError = "offline";
    snapshot.isUpdatesCheckerEnabled = true;
    // Half a second is exact in binary, so 1'767'312'000'500 ms can be compared as 1767312000.5
    // seconds without a tolerance.
    snapshot.postponedUntil = system_clock::time_point(milliseconds(1'767'312'000'500));
    const nlohmann::json page =
        nlohmann::json::parse(common::JSONWriter{}.encode(addinUpdateState(snapshot)));
    EXPECT_EQ(page["pendingUpdate"], "1.15.0");
    EXPECT_EQ(page["isUpdatesCheckerEnabled"], true);
    EXPECT_EQ(page["updatePolicies"]["latestBuild"], 4001);
    EXPECT_EQ(page["updatePolicies"]["lastError"], "offline");
    EXPECT_EQ(page["updatePolicies"]["postponedUntil"], 1767312000.5);
    // Seven keys as in the text above: setting the optional values fills in nulls and adds none,
    // and pendingUpdate stays outside this object.
    EXPECT_EQ(page["updatePolicies"].size(), 7u);
}

}  // namespace
}  // namespace tavit::addin::updates
