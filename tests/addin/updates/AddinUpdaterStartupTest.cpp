/*
 * Checks what an updater knows when it is created and what loading the staged update state does at
 * start-up. The start-up table writes a telemetry session to the store and files to the staged
 * folder, creates an updater, gives it a sender and runs the load. It then compares the updater's
 * fields with the events sent, the log and the store. The order matters: session and staged files
 * go in before the updater is created, and the sender before the load, as a load without one sends
 * nothing.
 */
#include <gtest/gtest.h>

#include "UpdaterTestSupport.h"

namespace tavit::addin::updates {
namespace {

using testing::Action;
using testing::Event;
using Outcome = AddinUpdateTelemetrySession::PendingInstallationOutcome;
using platform::log::Level;

class AddinUpdaterStartupTest : public ::testing::Test, public testing::UpdaterFixture {
  protected:
    // Builds a session for an update from 3900 to 3967. The target version stays 1.14.1.3967
    // whatever `targetBuild` is, so a row passing 4001 changes the build alone. The id is in upper
    // case, while the table expects events to carry it in lower case.
    static AddinUpdateTelemetrySession storedSession(std::string targetBuild,
                                                     std::optional<Outcome> outcome = std::nullopt,
                                                     bool awaitingVerification = false) {
        return AddinUpdateTelemetrySession{"0E5B2C4A-1111-4222-8333-944455556666",
                                           "1.14.0.3900",
                                           "3900",
                                           "1.14.1.3967",
                                           std::move(targetBuild),
                                           true,
                                           awaitingVerification,
                                           outcome};
    }
};

TEST_F(AddinUpdaterStartupTest, AFreshUpdaterIsIdleWithNothingKnown) {
    const std::shared_ptr<AddinUpdater> updater = makeUpdater();
    const AddinUpdater::Fields fields = result(updater->fields());
    EXPECT_EQ(fields.state, "idle");
    EXPECT_FALSE(fields.pendingUpdate || fields.latestVersion || fields.latestBuild || fields.lastError ||
                 fields.phasedUpdateGroup || fields.featureFlags || fields.telemetrySession);
    EXPECT_FALSE(fields.isChecking);
    EXPECT_FALSE(fields.hasTelemetry);
    EXPECT_EQ(updater->currentVersion(), "1.14.1.3967");

    // A session an earlier run stored is there before any operation.
    sessionStore->saveSession(storedSession("3967"));
    EXPECT_EQ(result(makeUpdater()->fields()).telemetrySession, storedSession("3967"));
}

TEST_F(AddinUpdaterStartupTest, AFlagsChangeIsLoggedAndKeptWhole) {
    // One updater takes the rows in turn, so a row's flags must replace the earlier ones, not
    // merge with them. The first row passes the nullopt a fresh updater already holds, and a line
    // is still expected.
    const std::shared_ptr<AddinUpdater> updater = makeUpdater();
    struct Case {
        std::optional<AccountFeatureFlags> flags;
        std::string line;
    };
    // The line reports presence, not value: "yes" counts for one flag and a null for the other.
    // Loaded flags with no entries differ from nullopt, giving flagsLoaded=true against false.
    const Case cases[] = {
        {std::nullopt, "flagsLoaded=false, enabledFlagPresent=false, channelFlagPresent=false."},
        {AccountFeatureFlags{}, "flagsLoaded=true, enabledFlagPresent=false, channelFlagPresent=false."},
        {AccountFeatureFlags{{kAutoUpdateFeatureFlag, "yes"}},
         "flagsLoaded=true, enabledFlagPresent=true, channelFlagPresent=false."},
        {AccountFeatureFlags{{kUpdateChannelFeatureFlag, nullptr}, {"other", true}},
         "flagsLoaded=true, enabledFlagPresent=false, channelFlagPresent=true."},
    };
    for (const Case& c : cases) {
        run(updater->updateFeatureFlags(c.flags));
        EXPECT_EQ(messages(Level::info).back(), "Updater: Account update policy changed. " + c.line);
        const AddinUpdater::Fields fields = result(updater->fields());
        EXPECT_EQ(fields.featureFlags, c.flags);
        EXPECT_EQ(fields.state, "idle");
    }
}

// One start-up: the session found, the staged folder, the events sent with their times, the session left.
TEST_F(AddinUpdaterStartupTest, TheStartUpTable) {
    // Two distinct times, so an event shows whether it took the start or the outcome time of the
    // stored result. Events that arise in this start carry the clock's time instead.
    const std::int64_t startedAt = 1767000000111;
    const std::int64_t outcomeAt = 1767000004222;
    // The success carries a stage and a reason too, which must not reach its events: the rows
    // below expect none on installationSucceeded.
    const Outcome succeeded{startedAt, outcomeAt, true, FailureStage::installation, FailureReason::unknown};
    const Outcome failed{startedAt, outcomeAt, false, FailureStage::installation,
                         FailureReason::transactionFailed};
    struct Expected {
        Action action;
        std::int64_t at;
        std::optional<FailureStage> stage = std::nullopt;
        std::optional<FailureReason> reason = std::nullopt;
    };
    struct Case {
        const char* name;
        std::optional<AddinUpdateTelemetrySession> session;
        std::optional<std::pair<std::string, std::string>> staged;  // manifest version and build
        std::vector<Expected> events;
        bool newSession;  // a session for the staged update at the end
    };
    const std::int64_t now = date->milliseconds();
    const auto newer = std::make_pair(std::string("1.15.0"), std::string("4001"));
    // How a stored session ends depends on what it holds. A recorded outcome is replayed with its
    // own times, and a success is then judged against the running build. A session awaiting
    // verification for 3967 sends installationFinished alone. One with neither is kept while its
    // update is staged, and otherwise ends as a staging failure. Build "40a1" is no number, so it
    // is passed over although version 1.15.0 is higher than 1.14.1.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, {}, false},
        {"newer staged", std::nullopt, newer, {{Action::updateDetected, now}}, true},
        {"staged build equals the running one",
         std::nullopt,
         std::make_pair(std::string("1.14.1"), std::string("3967")),
         {},
         false},
        {"staged build not a number",
         std::nullopt,
         std::make_pair(std::string("1.15.0"), std::string("40a1")),
         {},
         false},
        {"succeeded and running",
         storedSession("3967", succeeded),
         std::nullopt,
         {{Action::installationStarted, startedAt},
          {Action::installationSucceeded, outcomeAt},
          {Action::installationFinished, now}},
         false},
        {"succeeded but another build runs",
         storedSession("", succeeded),
         newer,
         {{Action::installationStarted, startedAt},
          {Action::installationSucceeded, outcomeAt},
          {Action::failed, now, FailureStage::installationVerification, FailureReason::targetBuildNotLoaded},
          {Action::updateDetected, now}},
         true},
        {"failed installation",
         storedSession("4001", failed),
         std::nullopt,
         {{Action::installationStarted, startedAt},
          {Action::failed, outcomeAt, FailureStage::installation, FailureReason::transactionFailed}},
         false},
        {"awaiting verification",
         storedSession("3967", std::nullopt, true),
         std::nullopt,
         {{Action::installationFinished, now}},
         false},
        {"a session of a check, update staged", storedSession("4001"), newer, {}, false},
        {"a session leading nowhere",
         storedSession("4001"),
         std::nullopt,
         {{Action::failed, now, FailureStage::staging, FailureReason::unknown}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so a session or staged build left by one row would otherwise
        // decide the result of the next.
        std::filesystem::remove_all(paths().stagedDirectory);
        sessionStore->clearSession();
        if (c.session)
            sessionStore->saveSession(*c.session);
        if (c.staged)
            stage(c.staged->first, c.staged->second);
        telemetry->events.clear();
        // The log is not cleared between rows, so the start is measured by the records it adds:
        // exactly one, from the load.
        const std::size_t logged = log->records().size();

        const std::shared_ptr<AddinUpdater> updater = makeUpdater();
        giveTelemetry(*updater);
        run(updater->loadStagedUpdateState());
        const AddinUpdater::Fields fields = result(updater->fields());

        ASSERT_EQ(telemetry->events.size(), c.events.size());
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Event& sent = telemetry->events[i];
            EXPECT_EQ(sent.action, c.events[i].action) << i;
            EXPECT_EQ(sent.occurredAt, c.events[i].at) << i;
            EXPECT_EQ(sent.stage, c.events[i].stage) << i;
            EXPECT_EQ(sent.failureReason, c.events[i].reason) << i;
            EXPECT_EQ(sent.payloadVersion, 1);
        }
        // In these rows the first event belongs to the stored session, so it carries that
        // session's target and its id in lower case. Rows that begin with updateDetected report a
        // new session, whose id is checked further down.
        if (c.session && !c.events.empty() && c.events.front().action != Action::updateDetected) {
            EXPECT_EQ(telemetry->events.front().updateSessionId, "0e5b2c4a-1111-4222-8333-944455556666");
            EXPECT_EQ(telemetry->events.front().targetVersion, "1.14.1.3967");
        }

        // A row without a staged folder holds nullopt, which equals no pair, so it counts as not
        // downloaded, like the rows staging 3967 and 40a1.
        const bool downloaded = c.staged == newer;
        EXPECT_EQ(fields.state, downloaded ? "downloaded" : "idle");
        EXPECT_EQ(fields.pendingUpdate, downloaded ? std::optional<std::string>("1.15.0") : std::nullopt);
        EXPECT_EQ(fields.latestBuild, downloaded ? std::optional<std::int64_t>(4001) : std::nullopt);
        EXPECT_EQ(fields.telemetrySession, sessionStore->loadSession()) << "memory and store agree";
        // The label joins version and build: 1.15.0 and 4001 give 1.15.0.4001. The id has 36
        // characters, as a UUID with hyphens does, and the last event sent must carry the same
        // one.
        if (c.newSession) {
            ASSERT_TRUE(fields.telemetrySession);
            EXPECT_EQ(fields.telemetrySession->targetVersion, "1.15.0.4001");
            EXPECT_EQ(fields.telemetrySession->targetBuild, "4001");
            EXPECT_EQ(fields.telemetrySession->sourceVersion, "1.14.1.3967");
            EXPECT_EQ(fields.telemetrySession->sourceBuild, "3967");
            EXPECT_EQ(telemetry->events.back().updateSessionId, fields.telemetrySession->id);
            EXPECT_EQ(fields.telemetrySession->id.size(), 36u);
        } else if (c.session && c.events.empty()) {
            EXPECT_EQ(fields.telemetrySession, c.session) << "kept unchanged";
        } else {
            EXPECT_FALSE(fields.telemetrySession);
        }
        const std::string last = log->records().at(log->records().size() - 1).message;
        EXPECT_EQ(last, downloaded ? "Updater: Loaded staged update state. version=1.15.0, build=4001."
                                   : "Updater: No complete, newer staged update was found.");
        EXPECT_EQ(log->records().size(), logged + 1);
    }
}

TEST_F(AddinUpdaterStartupTest, IncompleteStagedFoldersCountAsNothingAndAreLeftAlone) {
    const auto manifestWithout = [](const char* missing) {
        nlohmann::json manifest = nlohmann::json::parse(testing::manifestJson("1.15.0", "4001"));
        manifest.erase(missing);
        return manifest.dump();
    };
    // In the last row the manifest is whole and what is missing is the library file, which the
    // loop leaves out by looking at the row's name.
    const std::pair<const char*, std::string> manifests[] = {
        {"no code identity", manifestWithout("addin_code_identity")},
        {"empty build", testing::manifestJson("1.15.0", "")},
        {"not JSON", "{"},
        {"library missing", testing::manifestJson("1.15.0", "4001")},
    };
    for (const auto& [name, manifest] : manifests) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(paths().stagedDirectory);
        testing::writeFile(paths().stagedDirectory / "manifest.json", manifest);
        if (std::string(name) != "library missing")
            testing::writeFile(paths().stagedDirectory / "libTavitAddin.dylib", "library");
        const std::shared_ptr<AddinUpdater> updater = makeUpdater();
        run(updater->loadStagedUpdateState());
        EXPECT_EQ(result(updater->fields()).state, "idle");
        EXPECT_FALSE(result(updater->fields()).pendingUpdate);
        EXPECT_TRUE(std::filesystem::exists(paths().stagedDirectory / "manifest.json"));
    }

    // A staged version with the build already in it labels the session alike, and stays as written.
    std::filesystem::remove_all(paths().stagedDirectory);
    // Joining version and build here would give 1.15.0.4001.4001, so the label is expected without
    // the repetition.
    stage("1.15.0.4001", "4001");
    const std::shared_ptr<AddinUpdater> updater = makeUpdater();
    run(updater->loadStagedUpdateState());
    const AddinUpdater::Fields fields = result(updater->fields());
    EXPECT_EQ(fields.pendingUpdate, "1.15.0.4001");
    EXPECT_EQ(fields.telemetrySession->targetVersion, "1.15.0.4001");
    EXPECT_TRUE(telemetry->events.empty()) << "no sender, no events; the session is still opened and stored";
    EXPECT_EQ(sessionStore->loadSession(), fields.telemetrySession);
}

}  // namespace
}  // namespace tavit::addin::updates
