// The library as PowerPoint connects it, built into this test from its own entry-point file: after the
// connection, the controller has every feature its type knows of. What the controller and each feature
// require, the sidebars' services included, cannot be left out (it does not compile); a feature that only a
// test ever builds is absent here and fails this test.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tavit/addin/core/Addin.h"
#include "tavit/gtk/GlDriverLeakCheck.h"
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

TEST(AddinComposition, TheConnectedLibraryBuildsEveryFeatureOfTheController) {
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

    // Every feature the controller knows of, from its type: a feature only a test builds fails here.
    int features = 0;
    addin->features().forEach([&features](std::string_view name, bool present) {
        ++features;
        EXPECT_TRUE(present) << "the library does not build the controller's feature " << name;
    });
    EXPECT_GT(features, 0);
    const core::CrashReportingFeature* crashReporting = addin->features().find<core::CrashReportingFeature>();
    ASSERT_NE(crashReporting, nullptr);
    EXPECT_TRUE(crashReporting->reporter->is_started()) << "the connection started crash reporting";
    const std::string instanceId = addin->instanceId();

    Bridge_OnDisconnection();
    EXPECT_EQ(library::processController(), nullptr);

    // The run record is the process's: a later connection keeps its instance.
    Bridge_OnConnection(application->unknown(), 0x1001);
    turnMainLoop();
    ASSERT_NE(library::processController(), nullptr);
    EXPECT_EQ(library::processController()->instanceId(), instanceId);
    Bridge_OnDisconnection();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

}  // namespace
}  // namespace tavit::addin
