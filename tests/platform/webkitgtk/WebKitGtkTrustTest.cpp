/*
 * Checks that a web view reaches a page over TLS only when the server's certificate comes from the
 * trusted authority. The fixture holds two authorities with a server each, and the test loads from
 * the untrusted one first and the trusted one second. A delegate records how each load ended, and
 * the test runs until something is recorded before it looks at the request counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "tavit/standins/service/TestCertificateAuthority.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;

// Keeps how each load ended.
class Loads final : public pw::NavigationDelegate {
  public:
    void did_start_provisional_navigation() override {}
    void did_finish_navigation() override { ++finished; }
    // The whole error is kept rather than a count, so that a failed expectation can print its
    // description.
    void did_fail_navigation(const pw::NavigationError& error) override { failures.push_back(error); }
    void did_fail_provisional_navigation(const pw::NavigationError& error) override {
        failures.push_back(error);
    }
    void decide_policy(const pw::NavigationAction&,
                       std::function<void(pw::NavigationActionPolicy)> decision) override {
        decision(pw::NavigationActionPolicy::allow);
    }
    void navigation_did_become_download(pw::Download&) override {}

    int finished = 0;
    std::vector<pw::NavigationError> failures;
};

// Servers of two authorities the stand-in made; only the first is trusted.
class WebKitGtkTrustTest : public DisplayTest {
  protected:
    // Both servers get the same page, which leaves the issuing authority as the only difference
    // between the two loads.
    void serve(standins::service::ServiceStandIn& server) {
        standins::service::Reply reply;
        reply.body = "<!doctype html><title>Served</title><p>served</p>";
        reply.contentType = "text/html; charset=utf-8";
        server.on("GET", "/page.html", reply);
    }

    // Members are built in this order and destroyed in reverse. The servers below take the
    // addresses of the authorities, so the authorities have to stay above them.
    const standins::service::TestCertificateAuthority trusted_{"Trusted Test CA"};
    const standins::service::TestCertificateAuthority other_{"Other Test CA"};
    standins::service::ServiceStandIn trustedServer_{standins::service::ServiceStandIn::Options{&trusted_}};
    standins::service::ServiceStandIn otherServer_{standins::service::ServiceStandIn::Options{&other_}};
};

TEST_F(WebKitGtkTrustTest, APageLoadsWhenATrustedAuthorityIssuedItsServersCertificateOnly) {
    EXPECT_FALSE(trust_certificate_authority("no certificate"));
    ASSERT_TRUE(trust_certificate_authority(trusted_.certificatePem()));
    serve(trustedServer_);
    serve(otherServer_);
    auto loads = std::make_shared<Loads>();
    view_->set_navigation_delegate(loads);

    // Trust in the first authority is already in force here, so this failure shows that it does
    // not extend to another one.
    view_->load_request(otherServer_.url("/page.html"), std::chrono::seconds(60));
    ASSERT_TRUE(run_until([&] { return !loads->failures.empty() || loads->finished > 0; }));
    EXPECT_EQ(loads->finished, 0);
    EXPECT_EQ(otherServer_.requestCount(), 0U) << "no request reaches a server nobody vouched for";

    // Without this the old failure would end the next wait at once. The finish count needs no
    // reset, as it is expected to be 0 still.
    loads->failures.clear();
    view_->load_request(trustedServer_.url("/page.html"), std::chrono::seconds(60));
    ASSERT_TRUE(run_until([&] { return loads->finished > 0 || !loads->failures.empty(); }));
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(loads->failures.empty()) << loads->failures.front().description;
    EXPECT_EQ(trustedServer_.requestCount(), 1U);
    // The title may follow the end of the load.
    EXPECT_TRUE(run_until([&] { return view_->title() == "Served"; }));
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
