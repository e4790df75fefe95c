// The library as PowerPoint connects it, built into this test from its own entry-point file: after the
// connection, every service the controller can use is set, except those whose absence has a stated
// meaning (the system's clock, the standard settings store ...). A port that only a test ever fills is
// absent here and fails this test.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/service/ServiceStandIn.h"

extern "C" void Bridge_OnConnection(IUnknown* application, int32_t runtimeContext);
extern "C" void Bridge_OnDisconnection();

namespace tavit::addin::library {
core::Addin* processController();
}

namespace tavit::addin {
namespace {

void turnMainLoop() {
    for (int turn = 0; turn < 200; ++turn) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(5000);
    }
}

// Unset services and why each may be: what the controller does without it.
const std::map<std::string, std::string> kStatedDefaults{
    {"now", "the system's wall clock"},
    {"defaults", "the standard store of the add-in's preferences"},
    {"validateCodeSignature", "the deployment's signing anchor"},
    {"registeredComputerId", "Office's registration database"},
    {"logsRoot", "the process's log root"},
    {"launchRelaunchHelper", "the system's process launch"},
    {"terminateApplications", "the system's request to quit"},
};

TEST(AddinComposition, TheConnectedLibrarySetsEveryServiceOfTheController) {
    // Everything the connection writes stays in a folder of the test; the service stand-in answers in
    // place of every outside host.
    const standins::service::TestCertificateAuthority authority("Composition Test CA");
    standins::service::ServiceStandIn standIn(standins::service::ServiceStandIn::Options{&authority});
    char pattern[] = "/tmp/tavit-composition-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    authority.writeCertificate(home / "ca.pem");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TAVIT_SERVICE_URL", standIn.baseUrl().c_str(), 1);
    ::setenv("TAVIT_SERVICE_CA_FILE", (home / "ca.pem").c_str(), 1);

    auto application = standins::powerpoint::Make<standins::powerpoint::Application>();
    Bridge_OnConnection(application->unknown(), 0x1001);
    turnMainLoop();
    core::Addin* addin = library::processController();
    ASSERT_NE(addin, nullptr);
    const core::Addin::Services& s = addin->services();

    const std::map<std::string, bool> services{
        {"main", s.main != nullptr},
        {"scope", s.scope != nullptr},
        {"pool", s.pool != nullptr},
        {"clock", s.clock != nullptr},
        {"now", static_cast<bool>(s.now)},
        {"absoluteTime", static_cast<bool>(s.absoluteTime)},
        {"mainBundle", !s.mainBundle.root().empty()},
        {"session", s.session.has_value()},
        {"defaults", s.defaults.has_value()},
        {"validateCodeSignature", static_cast<bool>(s.validateCodeSignature)},
        {"addinFolder", !s.addinFolder.empty()},
        {"makeImagesCache", static_cast<bool>(s.makeImagesCache)},
        {"registeredComputerId", static_cast<bool>(s.registeredComputerId)},
        {"crashFlags", static_cast<bool>(s.crashFlags)},
        {"io", s.io != nullptr},
        {"oAuth2Context", s.oAuth2Context.has_value()},
        {"logsRoot", !s.logsRoot.empty()},
        {"openPresentationPaths", static_cast<bool>(s.openPresentationPaths)},
        {"openPresentation", static_cast<bool>(s.openPresentation)},
        {"launchRelaunchHelper", static_cast<bool>(s.launchRelaunchHelper)},
        {"terminateApplications", static_cast<bool>(s.terminateApplications)},
        {"messageBar", s.messageBar != nullptr},
        {"alerts", s.alerts != nullptr},
        {"workspace", s.workspace != nullptr},
        {"slideShowPresentationData", static_cast<bool>(s.slideShowPresentationData)},
        {"retainSlideShowWindow", static_cast<bool>(s.retainSlideShowWindow)},
        {"navigateSlideShowNext", static_cast<bool>(s.navigateSlideShowNext)},
        {"navigateSlideShowPrevious", static_cast<bool>(s.navigateSlideShowPrevious)},
        {"makeWallManager", static_cast<bool>(s.makeWallManager)},
        {"controlBarHost", s.controlBarHost != nullptr},
        {"screenCount", static_cast<bool>(s.screenCount)},
        {"crashReporter", s.crashReporter != nullptr},
        {"taskPanes", s.taskPanes != nullptr},
        {"presentationData", static_cast<bool>(s.presentationData)},
    };
    for (const auto& [name, set] : services) {
        EXPECT_TRUE(set || kStatedDefaults.count(name))
            << "the controller's service " << name << " is not set";
    }
    if (s.crashReporter) {
        EXPECT_TRUE(s.crashReporter->is_started()) << "the connection started crash reporting";
    }

    // What every sidebar is made with.
    ASSERT_NE(s.taskPanes, nullptr);
    const panes::TaskPaneServices& panes = *s.taskPanes;
    const std::map<std::string, bool> paneServices{
        {"makeHostApiDelegate", static_cast<bool>(panes.makeHostApiDelegate)},
        {"makeCursorStack", static_cast<bool>(panes.makeCursorStack)},
        {"model.main", panes.model.main != nullptr},
        {"view.main", panes.view.main != nullptr},
        {"view.appearance", static_cast<bool>(panes.view.appearance)},
        {"view.webView.makeWebView", static_cast<bool>(panes.view.webView.makeWebView)},
        {"view.webView.viewOfWebView", static_cast<bool>(panes.view.webView.viewOfWebView)},
        {"view.webView.telemetryClient", static_cast<bool>(panes.view.webView.telemetryClient)},
        {"view.webView.coordinator.workspace", panes.view.webView.coordinator.workspace != nullptr},
        {"view.webView.coordinator.openPanel", panes.view.webView.coordinator.openPanel != nullptr},
        {"view.webView.coordinator.savePanel", panes.view.webView.coordinator.savePanel != nullptr},
        {"view.webView.coordinator.errorPage", static_cast<bool>(panes.view.webView.coordinator.errorPage)},
    };
    for (const auto& [name, set] : paneServices) {
        EXPECT_TRUE(set) << "the sidebars' service " << name << " is not set";
    }

    Bridge_OnDisconnection();
    EXPECT_EQ(library::processController(), nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

}  // namespace
}  // namespace tavit::addin
