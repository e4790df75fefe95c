/*
 * Checks how parse_url splits an absolute URL into its parts, and which texts give an empty result
 * instead.
 */
#include "tavit/http/Url.h"

#include <gtest/gtest.h>

namespace tavit::platform::http {
namespace {

TEST(UrlTest, GivesTheHostAsWrittenAndTheDecodedPath) {
    const auto parts = parse_url("HTTPS://key@Api.Example.org:8443/a%20b/telemetry?x=1");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->user, "key");
    // Of the two, only the scheme is lower-cased; code comparing hosts has to allow for capitals.
    EXPECT_EQ(parts->host, "Api.Example.org");
    EXPECT_EQ(parts->port, "8443");
    EXPECT_EQ(parts->path, "/a b/telemetry");
    EXPECT_EQ(parts->query, "x=1");
}

TEST(UrlTest, TextsThatAreNoAbsoluteUrlGiveNothing) {
    for (const char* text : {"", "not a url", "relative/path", "https://exa mple.org/", "://x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_url(text));
    }
    // parse_url does not limit the scheme to the web's own.
    const auto other = parse_url("custom-scheme://host.example/x");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->host, "host.example");
}

}  // namespace
}  // namespace tavit::platform::http
