/*
 * Loads a page over TLS into a real web view from three local servers and checks that only a
 * server whose certificate was signed by the currently trusted authority gets through. Each server
 * is built on one of two test authorities, trust is given and taken back through two free
 * functions, and a delegate counts how each load ends. Trust has to be given before the first
 * load, and the counts have to be zeroed between loads because every wait on a load looks at their
 * sum.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "DisplayFixture.h"
#include "tavit/standins/service/TestCertificateAuthority.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;

// Both failure callbacks feed one counter, so a test can wait on failed + finished without knowing
// at which stage a load broke off.
class RecordingNavigation final : public pw::NavigationDelegate {
  public:
    void did_start_provisional_navigation() override { ++started; }
    void did_finish_navigation() override { ++finished; }
    void did_fail_navigation(const pw::NavigationError&) override { ++failed; }
    void did_fail_provisional_navigation(const pw::NavigationError&) override { ++failed; }
    void decide_policy(const pw::NavigationAction&,
                       std::function<void(pw::NavigationActionPolicy)> decision) override {
        // Answered within the call, so no navigation is left waiting for its policy.
        decision(pw::NavigationActionPolicy::allow);
    }
    void navigation_did_become_download(pw::Download&) override {}

    int started = 0;
    int finished = 0;
    int failed = 0;
};

// The options carry a plain pointer to the authority, so the authority has to be declared before
// the server and outlive it.
std::unique_ptr<ServiceStandIn> pageServer(const TestCertificateAuthority& authority) {
    ServiceStandIn::Options options;
    options.authority = &authority;
    auto server = std::make_unique<ServiceStandIn>(options);
    standins::service::Reply page;
    page.body = "<!doctype html><title>Served</title>";
    page.contentType = "text/html; charset=utf-8";
    server->on("GET", "/page", page);
    return server;
}

TEST(WebKitGtkTlsTrust,
     OnlyServersOfTheTrustedAuthorityLoadUntilItIsForgottenAndTheRetriedAttemptIsNotReportedAsAFailure) {
    TAVIT_REQUIRE_DISPLAY();
    const TestCertificateAuthority trusted("Trusted Test CA");
    const TestCertificateAuthority stranger("Stranger Test CA");
    ASSERT_FALSE(trust_certificate_authority("not a certificate"));
    ASSERT_TRUE(trust_certificate_authority(trusted.certificatePem()));
    const auto trustedServer = pageServer(trusted);
    const auto strangerServer = pageServer(stranger);

    const auto view = WebKitGtkWebView::make();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, view->widget());
    gtk_window_present(window);
    auto navigation = std::make_shared<RecordingNavigation>();
    view->set_navigation_delegate(navigation);

    view->load_request(trustedServer->url("/page"), std::chrono::seconds(60));
    // Either outcome ends the wait, so an unexpected failure shows up in the counts below instead
    // of using up the time limit.
    tavit::testing::waitUntilInMainContext([&] { return navigation->failed + navigation->finished > 0; });
    // An attempt the engine retries on the way must not surface: one load gives 0 failures and
    // exactly 1 finish.
    EXPECT_EQ(navigation->failed, 0);
    EXPECT_EQ(navigation->finished, 1);
    // The engine hands the title over on its own time.
    tavit::testing::waitUntilInMainContext([&] { return view->title() == "Served"; });
    EXPECT_EQ(trustedServer->requests().size(), 1U);

    // Only that authority is trusted: another's certificate for the same host still fails.
    *navigation = RecordingNavigation();
    view->load_request(strangerServer->url("/page"), std::chrono::seconds(60));
    tavit::testing::waitUntilInMainContext([&] { return navigation->failed + navigation->finished > 0; });
    EXPECT_EQ(navigation->failed, 1);
    EXPECT_EQ(navigation->finished, 0);
    // A rejected certificate ends the handshake before any HTTP request is sent, so the server
    // must have logged nothing.
    EXPECT_TRUE(strangerServer->requests().empty());

    // Forgotten (as before the code that holds it is unloaded), the authority vouches for nothing new: a
    // further certificate it signed for the host fails like a stranger's.
    forget_certificate_authority();
    // A new server is used so that the outcome hangs on the authority, not on a certificate this
    // view has already accepted.
    const auto laterServer = pageServer(trusted);
    *navigation = RecordingNavigation();
    view->load_request(laterServer->url("/page"), std::chrono::seconds(60));
    tavit::testing::waitUntilInMainContext([&] { return navigation->failed + navigation->finished > 0; });
    EXPECT_EQ(navigation->failed, 1);
    EXPECT_EQ(navigation->finished, 0);
    EXPECT_TRUE(laterServer->requests().empty());

    // The view is still held by this scope, so it outlives the window that shows its widget.
    gtk_window_destroy(window);
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
