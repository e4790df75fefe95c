/*
 * Checks the sign-in authorize page over real HTTPS, from the query a browser sends to the link
 * the page hands back. One server and one client serve a table of targets in turn, and the link is
 * cut out of each answer as raw markup, so both the URL escaping and the markup escaping are
 * compared. The requests the routes recorded are examined last, once the table is through.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/x509_vfy.h>

#include <string>

#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"

namespace tavit::standins::service {
namespace {

// The authorize page sends the browser on with a link the script follows; the link is what a browser
// decodes from the markup.
std::string linkOf(const std::string& page) {
    const std::string marker = "id=\"next\" href=\"";
    const auto start = page.find(marker);
    if (start == std::string::npos) {
        // A page without the link gives an empty string, which is what the 400 case expects.
        return {};
    }
    // The link ends at the first double quote, so a quote from the state left unescaped would cut
    // it short and fail the comparison.
    const auto end = page.find('"', start + marker.size());
    return page.substr(start + marker.size(), end - start - marker.size());
}

TEST(SignInAuthorizePageTest, SendsTheBrowserOnWithTheCodeOrTheRefusalAndTheStateEscaped) {
    const TestCertificateAuthority authority;
    ServiceStandIn server{ServiceStandIn::Options{&authority}};
    SignInRoutes routes;
    routes.install(server);
    // The ampersand would split the query if it were not escaped: c&1 has to arrive as c%261. Both
    // accepted cases expect this one code, so showing the page must not use it up.
    routes.issueAuthorizationCode("c&1");
    httplib::SSLClient client("127.0.0.1", server.port());
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, authority.certificate());
    client.set_ca_cert_store(store);
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(30, 0);

    struct Case {
        const char* target;
        int status;
        // The link as it stands in the markup.
        const char* link;
    };
    // A redirect address without a query gets its first parameter after '?', while one that
    // already has x=1 is continued with an ampersand, written &#x26; in the markup.
    const Case cases[] = {
        {"/oauth2/authorize?redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcb&state=s%3C1%22", 200,
         "http://127.0.0.1:9/cb?code=c%261&#x26;state=s%3C1%22"},
        {"/oauth2/authorize?redirect_uri=myapp%3A%2Fcb%3Fx%3D1&state=abc", 200,
         "myapp:/cb?x=1&#x26;code=c%261&#x26;state=abc"},
        {"/oauth2/authorize/denied?redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcb&state=abc", 200,
         "http://127.0.0.1:9/cb?error=access_denied&#x26;state=abc"},
        {"/oauth2/authorize?state=abc", 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = client.Get(c.target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(linkOf(answer->body), c.link);
    }
    const auto requests = routes.authorizeRequests();
    // The target answered with 400 counts too.
    ASSERT_EQ(requests.size(), 4U);
    // Fields are compared decoded: s%3C1%22 in the target reads as s<1" here.
    EXPECT_EQ(requests[0].field("state"), "s<1\"");
    EXPECT_EQ(requests[0].field("redirect_uri"), "http://127.0.0.1:9/cb");
    EXPECT_TRUE(routes.tokenRequests("authorization_code").empty());
}

}  // namespace
}  // namespace tavit::standins::service
