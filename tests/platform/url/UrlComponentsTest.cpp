#include "tavit/url/UrlComponents.h"

#include <gtest/gtest.h>

namespace tavit::platform::url {
namespace {

TEST(UrlComponentsTest, ParsesTheFormsInUseAndWritesThemBackUnchanged) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme;
        std::optional<std::string> host;
        std::optional<int> port;
        std::string path;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {"https://auth.example.com:8443/oauth2/token?a=1&b=x+y", "https", "auth.example.com", 8443,
         "/oauth2/token", "a=1&b=x+y"},
        {"urn:ietf:params:oauth:grant-type:device_code", "urn", std::nullopt, std::nullopt,
         "ietf:params:oauth:grant-type:device_code", std::nullopt},
        {"myapp:/callback", "myapp", std::nullopt, std::nullopt, "/callback", std::nullopt},
        {"http://[::1]:80/", "http", "[::1]", 80, "/", std::nullopt},
        {"https://localhost", "https", "localhost", std::nullopt, "", std::nullopt},
        {"file:///tmp/x", "file", "", std::nullopt, "/tmp/x", std::nullopt},
        {"relative/path?", std::nullopt, std::nullopt, std::nullopt, "relative/path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto components = UrlComponents::parse(c.text);
        ASSERT_TRUE(components);
        EXPECT_EQ(components->scheme, c.scheme);
        EXPECT_EQ(components->host, c.host);
        EXPECT_EQ(components->port, c.port);
        EXPECT_EQ(components->path, c.path);
        EXPECT_EQ(components->query, c.query);
        EXPECT_EQ(components->string(), c.text);
    }
}

TEST(UrlComponentsTest, RefusesTextThatIsNoUrl) {
    for (const char* text : {"not a url", "https://exa mple.com/", "https://host:99999/", "https://host:8x/",
                             "https://host/%zz", "1st:path", "https://hé.example/", "https://a/b\"c"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(UrlComponents::parse(text));
    }
}

TEST(UrlComponentsTest, ComponentsThatMakeNoUrlWriteNoText) {
    UrlComponents components = *UrlComponents::parse("https://host/path");
    components.query = "a b";
    EXPECT_FALSE(components.string());
    components.query = "a+b";
    components.path = "relative";
    EXPECT_FALSE(components.string());
}

TEST(UrlComponentsTest, PercentEncodingRoundTripsAndRefusesBrokenEscapes) {
    const auto keep = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    EXPECT_EQ(percent_encode("ab/é", keep), "ab%2F%C3%A9");
    EXPECT_EQ(percent_decode("ab%2F%c3%A9"), "ab/é");
    EXPECT_FALSE(percent_decode("100%"));
    EXPECT_FALSE(percent_decode("%4g"));
}

TEST(UrlComponentsTest, APathSegmentCannotChangeThePathItIsPutIn) {
    const struct {
        const char* value;
        const char* segment;
    } cases[] = {
        {"6f1c2a9e-0b7d-4e3a-9c55-1d2e3f4a5b6c", "6f1c2a9e-0b7d-4e3a-9c55-1d2e3f4a5b6c"},
        {"a.b_c~d", "a.b_c~d"},
        {"../admin", "..%2Fadmin"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"x?y#z", "x%3Fy%23z"},
        {"a b%", "a%20b%25"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode_path_segment(c.value), c.segment) << c.value;
        EXPECT_EQ(percent_decode(percent_encode_path_segment(c.value)), c.value);
    }
}

TEST(UrlComponentsTest, AnAddressShownInLogsKeepsNoUserInformationQueryOrFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@example.com:8443/a/b?token=t#frag", "https://example.com:8443/a/b"},
        {"https://user@example.com/", "https://example.com/"},
        {"myapp:/callback?code=c#state=s", "myapp:/callback"},
        {"https://example.com/plain", "https://example.com/plain"},
        // Refused by the parser (a blank), still cut: the authority's part up to its last "@" goes.
        {"https://us er:p@ss@example.com/a b?code=c", "https://example.com/a b"},
        {"not a url?token=t", "not a url"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(address_without_secrets(text), shown) << text;
    }
}

}  // namespace
}  // namespace tavit::platform::url
