#include "tavit/addin/core/Addin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AddinTestSupport.h"
#include "tavit/addin/core/AddinServiceEndpoints.h"
#include "tavit/config/Deployment.h"
#include "tavit/crypto/Hex.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::core {
namespace {

using common::environment::Environment;
using testing::AddinHarness;

TEST(AddinConstruction, TouchesNoNetworkAndTakesItsValuesFromTheInitializer) {
    standins::service::ServiceStandIn standIn;
    AddinHarness harness(Environment::test,
                         common::endpoints::ServiceEndpoints::standIn(Environment::test, standIn.baseUrl(),
                                                                      standIn.authority().certificatePem()));
    // Declared before the controller because the factory below captures both by reference.
    int cachesMade = 0;
    ImagesCacheSettings cacheSettings;
    // Takes the parts directly instead of calling harness.addin(), so this test can replace the
    // images cache factory and own the controller. The local controller is destroyed before the
    // harness whose loop and scope it uses.
    testing::AddinHarness::Parts parts = harness.parts();
    parts.optional.features.get<ImagesCacheFeature>().emplace(
        ImagesCacheFeature{[&](const ImagesCacheSettings& settings) {
            ++cachesMade;
            cacheSettings = settings;
            return std::shared_ptr<imagescache::ImagesCacheInterface>();
        }});
    Addin addin(testing::testInitializer(Environment::test), std::move(parts.required),
                std::move(parts.optional), harness.viewUtils);
    // Runs whatever construction may have queued, so the zero counts below also cover deferred
    // work.
    harness.loop.run_until_idle();

    EXPECT_EQ(standIn.requestCount(), 0u);
    EXPECT_EQ(harness.scope.size(), 0u) << "construction starts no task";
    EXPECT_FALSE(addin.runtimeContext());
    EXPECT_FALSE(addin.addinConnection().isConnected());
    EXPECT_FALSE(addin.scheduledUpdateCheckTask());
    EXPECT_EQ(addin.instanceId(), "6f1c2b9e-3d4a-4e5f-8a7b-1c2d3e4f5a6b");
    // The value returned by the harness's fixed absoluteTime function.
    EXPECT_DOUBLE_EQ(addin.loadingStarted(), 1000.25);
    EXPECT_EQ(addin.osVersion(), (platform::system::OperatingSystemVersion{15, 1, 0}));
    EXPECT_EQ(addin.powerpointBuildInfo().version, "0.0.0") << "no PowerPoint bundle here";
    EXPECT_EQ(cachesMade, 1);
    // Both cache roots are subfolders of the harness's addinFolder, /home/presenter/addin.
    EXPECT_EQ(cacheSettings.interactionImagesRoot, "/home/presenter/addin/interaction-types-cache");
    EXPECT_EQ(cacheSettings.presenterViewImagesRoot, "/home/presenter/addin/presenter-view-cache");
    EXPECT_EQ(cacheSettings.placeholderInteractionImageHost, standIn.baseUrl());
    EXPECT_EQ(cacheSettings.placeholderInteractionImagePathPrefix,
              "/integrations/images/placeholder-slide/interaction-types/");
    // The initializer's version 1.14.1 and build number 3967, joined by a dot.
    EXPECT_EQ(addin.updater()->currentVersion(), "1.14.1.3967");
    EXPECT_EQ(addin.updateStager()->requestHeaders(), addin.tavitHttpHeaders());
}

TEST(AddinConstruction, TheServiceHeadersAreExactlyTheTwo) {
    AddinHarness harness;
    // The whole map is compared, so an additional header fails the test just as a missing one
    // does. The client id is the initializer's instance id.
    const std::map<std::string, std::string> expected{
        {"x-tavitapp-version", "TavitPowerpointAddinMac/1.14.1.3967"},
        {"x-client-id", "6f1c2b9e-3d4a-4e5f-8a7b-1c2d3e4f5a6b"}};
    EXPECT_EQ(harness.addin().tavitHttpHeaders(), expected);
}

TEST(AddinConstruction, OnlyProductionUsesTheProductionUpdateHosts) {
    common::endpoints::ServiceEndpoints endpoints;
    endpoints.serviceApi = {"https://api.prod", "https://api.stage", "https://api.test"};
    endpoints.web = {"https://www.prod", "https://download.stage", "https://assets.prod"};
    struct Case {
        Environment environment;
        std::string appcast;
        std::string service;
    };
    // Staging differs from production in more than the host: its appcast path has an extra updates
    // folder.
    const std::string stagingAppcast = "https://download.stage/tavit-for-mac/updates/appcast.xml";
    const std::string stagingService = "https://api.stage/global/api/powerpoint-addin/v3/generate";
    const Case cases[] = {
        {Environment::production, "https://www.prod/tavit-for-mac/appcast.xml",
         "https://api.prod/global/api/powerpoint-addin/v3/generate"},
        {Environment::stage, stagingAppcast, stagingService},
        {Environment::auth2, stagingAppcast, stagingService},
        {Environment::auth3, stagingAppcast, stagingService},
        {Environment::local, stagingAppcast, stagingService},
        {Environment::test, stagingAppcast, stagingService},
    };
    for (const Case& c : cases) {
        // A new harness for each case, since a harness keeps the controller it has made. The test
        // reads URLs and starts no update check.
        AddinHarness harness(c.environment, endpoints);
        EXPECT_EQ(harness.addin().updater()->appcastURL().string(), c.appcast)
            << static_cast<int>(c.environment);
        EXPECT_EQ(harness.addin().updateStager()->addinServiceURL().string(), c.service)
            << static_cast<int>(c.environment);
    }
}

TEST(AddinScheduledUpdateChecks, ASecondStartStartsNothing) {
    standins::service::ServiceStandIn standIn;
    standins::service::AddinUpdateRoutes routes(standIn);
    // The channel has no items, so the check reads a feed that offers no update.
    routes.serveFeed("/tavit-for-mac/updates/appcast.xml",
                     "<rss version=\"2.0\" xmlns:sparkle=\"" +
                         std::string(tavit::config::kAppcastNamespaceURI) +
                         "\"><channel><title>Tavit</title></channel></rss>");
    AddinHarness harness(Environment::test,
                         common::endpoints::ServiceEndpoints::standIn(Environment::test, standIn.baseUrl(),
                                                                      standIn.authority().certificatePem()));
    // defaults() opens the same store in the harness's folder that the controller is given, so
    // both switches are set by the time addin() builds it.
    harness.defaults().set("TavitSUEnableAutomaticChecks", true);
    harness.defaults().set("TavitPowerPointMacAutoUpdateEnabled", true);
    const auto feedRequests = [&] {
        std::size_t count = 0;
        for (const auto& request : standIn.requests())
            count += request.path == "/tavit-for-mac/updates/appcast.xml" ? 1 : 0;
        return count;
    };
    // The HTTP exchange runs outside the manual loop, so advancing the virtual clock cannot
    // complete it; the test has to wait for it.
    const auto waitForCheck = [&](std::size_t n, std::string_view what) {
        tavit::testing::waitUntil(
            harness.loop,
            [&] {
                // A request having arrived is not enough. The loop must also have nothing left to
                // run and one timer pending, which is the sleep until the next check. If the clock
                // were advanced before that sleep was registered, the interval would be counted
                // from the later time.
                return feedRequests() >= n && harness.loop.run_until_idle() == 0 &&
                       harness.loop.clock().pending() == 1;
            },
            what);
    };
    Addin& addin = harness.addin();
    addin.startScheduledUpdateChecks();
    // Guards the dereference of the optional on the next line.
    ASSERT_TRUE(addin.scheduledUpdateCheckTask());
    const auto first = addin.scheduledUpdateCheckTask()->spawned_at();
    waitForCheck(1, "the first check, which runs at once");

    addin.startScheduledUpdateChecks();
    harness.loop.run_until_idle();
    // One task in the scope and one feed request show that the second start added no loop beside
    // the first.
    EXPECT_EQ(harness.scope.size(), 1u);
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_EQ(addin.scheduledUpdateCheckTask()->spawned_at().line(), first.line());

    // One loop: the next check comes after the interval, once.
    harness.loop.advance(std::chrono::hours(24) - std::chrono::seconds(1));
    // At 23:59:59 after the first check the count is still 1; the one second added next completes
    // the 24 hours.
    EXPECT_EQ(feedRequests(), 1u);
    harness.loop.advance(std::chrono::seconds(1));
    waitForCheck(2, "the second check");
    EXPECT_EQ(feedRequests(), 2u);

    // Copies the handle first, because onDisconnection() clears the controller's own and the test
    // still has to ask whether the task ended.
    const platform::async::TaskHandle<void> checks = *addin.scheduledUpdateCheckTask();
    addin.onDisconnection();
    EXPECT_FALSE(addin.scheduledUpdateCheckTask());
    // Gives the task a chance to finish on the loop before done() is read.
    harness.loop.run_until_idle();
    EXPECT_TRUE(checks.done());
    // Two full intervals pass, so a surviving loop would have sent another request.
    harness.loop.advance(std::chrono::hours(48));
    EXPECT_EQ(feedRequests(), 2u) << "disconnection ended the checks";
}

TEST(AddinRestartCoordinator, IsMadeOnFirstUseOverTheStagedFolderParent) {
    AddinHarness harness;
    Addin& addin = harness.addin();
    updates::AddinUpdateRestartCoordinator& coordinator = addin.updateRestartCoordinator();
    // Equal addresses mean the second call returns the same coordinator instead of making another.
    EXPECT_EQ(&coordinator, &addin.updateRestartCoordinator());
    EXPECT_EQ(coordinator.cacheDirectory(),
              harness.parts().required.updatePaths.stagedDirectory.parent_path());
}

// A start that leaves an interrupted update undecided (here a transaction folder that is a link, which the
// recovery never follows) keeps the web views closed for the run: the extension beside the library may be
// another build's. A start that finds nothing to recover opens them.
TEST(AddinConstruction, AStartThatCannotMakeThePairWholeKeepsTheWebViewsClosed) {
    // Both runs create the same folders and library file; the link is the sole difference, so it
    // alone accounts for the differing outcome.
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "a transaction folder that is a link" : "nothing to recover");
        AddinHarness harness;
        const std::filesystem::path addinFolder = harness.folder() / "AddIn";
        std::filesystem::create_directories(addinFolder);
        std::filesystem::create_directories(harness.folder() / "elsewhere");
        std::ofstream(addinFolder / "libTavitAddin.dylib") << "library";
        if (linked)
            std::filesystem::create_directory_symlink(harness.folder() / "elsewhere",
                                                      addinFolder / ".TavitUpdateTransaction-A");
        // parts() calls this hook just before the controller is built. It replaces the harness's
        // fixed /home/presenter update paths with the real temporary folder, where the library
        // file and link were written.
        harness.customize = [&](AddinHarness::Parts& parts) {
            parts.required.updatePaths = updates::AddinUpdatePaths::from(
                updates::AddinUpdaterLocations(harness.folder() / "Application Support", addinFolder));
        };
        // Capturing begins before addin() so that records logged during construction are included.
        const auto log = std::make_shared<platform::log::CaptureLogHandler>();
        const platform::log::ScopedLogCapture capture(log);
        Addin& addin = harness.addin();
        EXPECT_EQ(addin.webViewsAllowed(), !linked);

        // The ribbon's sidebar button, once connected: refused before any sidebar is made.
        addin.addinConnection().markConnected();
        // The action is a task, so nothing happens until the loop runs it.
        harness.scope.spawn(harness.loop,
                            Addin::onControlAction(&addin, 1, "TavitSidebarButton", std::nullopt));
        harness.loop.run_until_idle();
        // The outcome is read from the log: a message starting with "Not opening the sidebar"
        // marks a refusal, and any mention of TaskPaneManager marks a sidebar being made. With the
        // link present the first must be true and the second false, and without it the reverse.
        bool refused = false;
        bool sidebarsMade = false;
        for (const auto& record : log->records()) {
            refused = refused || record.message.starts_with("Not opening the sidebar");
            sidebarsMade = sidebarsMade || record.message.find("TaskPaneManager") != std::string::npos;
        }
        EXPECT_EQ(refused, linked);
        EXPECT_EQ(sidebarsMade, !linked);
        // The link's target must survive, since recovery is not to delete through the link.
        EXPECT_TRUE(std::filesystem::exists(harness.folder() / "elsewhere"));
    }
}

// The library's own record of its extension decides at every start, with no installation to recover: an
// extension of another build (or none) keeps the sidebar closed, and one error line names both builds.
TEST(AddinConstruction, AnExtensionNotTheLibrarysOwnKeepsTheWebViewsClosed) {
    // This text serves as the extension file's entire content, so its hash is the one the library
    // expects.
    const std::string ownExtension = "Tavit web-process extension, build 3967";
    // A null line also means that the views are expected to open, so the field drives both the
    // permission checks and the log checks.
    const struct {
        const char* name;
        std::optional<std::string> installed;
        const char* line;  // the error line's builds; none when the views open
    } cases[] = {
        {"its own extension", ownExtension, nullptr},
        {"the extension of build 3966", "Tavit web-process extension, build 3966",
         "libraryBuild=3967, extensionBuild=3966."},
        {"no extension", std::nullopt, "libraryBuild=3967, extensionBuild=none installed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddinHarness harness;
        const std::filesystem::path addinFolder = harness.folder() / "AddIn";
        std::filesystem::create_directories(addinFolder / "WebExtensions");
        std::ofstream(addinFolder / "libTavitAddin.dylib") << "library";
        if (c.installed)
            std::ofstream(addinFolder / "WebExtensions" / "libTavitWebExtension.so") << *c.installed;
        harness.customize = [&](AddinHarness::Parts& parts) {
            parts.required.updatePaths = updates::AddinUpdatePaths::from(
                updates::AddinUpdaterLocations(harness.folder() / "Application Support", addinFolder));
            // The expected hash is always taken from the library's own text, whatever is
            // installed. The build 3966 file differs by one digit, so its hash does not match; in
            // the last case there is no file to hash.
            const platform::crypto::Sha256Digest digest = platform::crypto::sha256(ownExtension);
            parts.optional.webExtension = updates::LibraryWebExtension{
                platform::crypto::to_hex({reinterpret_cast<const char*>(digest.data()), digest.size()}),
                addinFolder / "WebExtensions" / "libTavitWebExtension.so"};
        };
        const auto log = std::make_shared<platform::log::CaptureLogHandler>();
        const platform::log::ScopedLogCapture capture(log);
        Addin& addin = harness.addin();
        // Decided during construction, before any connection or button press.
        EXPECT_EQ(addin.webViewsAllowed(), c.line == nullptr);

        addin.addinConnection().markConnected();
        harness.scope.spawn(harness.loop,
                            Addin::onControlAction(&addin, 1, "TavitSidebarButton", std::nullopt));
        harness.loop.run_until_idle();
        // Collects errors from construction and from the button press together, so a second error
        // from either would show up in the count.
        std::vector<std::string> errors;
        bool sidebarsMade = false;
        for (const auto& record : log->records()) {
            if (record.level == platform::log::Level::error)
                errors.push_back(record.message);
            sidebarsMade = sidebarsMade || record.message.find("TaskPaneManager") != std::string::npos;
        }
        EXPECT_EQ(sidebarsMade, c.line == nullptr);
        // Counts the errors that name the builds: one when the extension is refused, none when it
        // matches.
        const auto naming = std::count_if(errors.begin(), errors.end(), [](const std::string& line) {
            return line.find("libraryBuild=") != std::string::npos;
        });
        EXPECT_EQ(naming, c.line ? 1 : 0) << ::testing::PrintToString(errors);
        if (c.line) {
            // The refused sidebar adds no error of its own.
            ASSERT_EQ(errors.size(), 1U) << ::testing::PrintToString(errors);
            // The size assertion above keeps front() from being called on an empty vector. Only
            // the end of the message is compared, so the wording before the build numbers can
            // change freely.
            EXPECT_TRUE(errors.front().ends_with(c.line)) << errors.front();
        }
    }
}

}  // namespace
}  // namespace tavit::addin::core
