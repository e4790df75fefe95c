#include "tavit/url/Url.h"

#include <gtest/gtest.h>

namespace tavit::platform::url {
namespace {

TEST(UrlTest, SplitsIntoComponentsAsWritten) {
    const auto url = Url::parse("HTTPS://user@host:8443/a/b.tar.gz?x=1#frag");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme(), "HTTPS");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->host(), "host");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b.tar.gz");
    EXPECT_EQ(url->query(), "x=1");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->path_extension(), "gz");
    EXPECT_EQ(url->string(), "HTTPS://user@host:8443/a/b.tar.gz?x=1#frag");

    const auto relative = Url::parse("notes/1.0.html");
    ASSERT_TRUE(relative.has_value());
    EXPECT_FALSE(relative->scheme().has_value());
    EXPECT_FALSE(relative->host().has_value());
    EXPECT_EQ(relative->path_extension(), "html");
    EXPECT_EQ(Url::parse("https://h/dir/")->path_extension(), "");
    EXPECT_EQ(Url::parse("https://h/.hidden")->path_extension(), "");
}

TEST(UrlTest, SchemesCompareWithoutRegardToCase) {
    EXPECT_TRUE(Url::parse("HTTPS://h")->has_scheme("https"));
    EXPECT_FALSE(Url::parse("//h")->has_scheme("https"));
    EXPECT_FALSE(Url::parse("http://h")->has_scheme("https"));
    EXPECT_EQ(Url::parse("https://[::1]:9/x")->host(), "[::1]");
    EXPECT_EQ(Url::parse("file:///tmp/x")->host(), "");
    EXPECT_EQ(Url::parse("mailto:a@b")->host(), std::nullopt);
}

TEST(UrlTest, RefusesTextsThatAreNotUriReferences) {
    for (const char* text : {"My App.zip", "https://h/caf\xC3\xA9", "https://h/%zz", "https://h/%4", "a#b#c",
                             "https://h/<x>", "https://h/a\\b", "https://h/[x]"}) {
        EXPECT_FALSE(Url::parse(text).has_value()) << text;
    }
    EXPECT_TRUE(Url::parse("https://h/My%20App.zip").has_value());
    EXPECT_TRUE(Url::parse("").has_value());
}

// The examples of RFC 3986 section 5.4 against its base.
TEST(UrlTest, ResolvesReferencesAsTheRfcExamples) {
    const auto base = Url::parse("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        // An absolute reference keeps everything but its dot segments.
        {"https://u@h.example:8443/p/x.1.zip?q=.#..", "https://u@h.example:8443/p/x.1.zip?q=.#.."},
        {"https://h.example/p/./x/../y.zip", "https://h.example/p/y.zip"},
        {"g:..", "g:"},
        {"HTTPS://h.example:/x?#", "HTTPS://h.example/x?#"},
    };
    for (const auto& [reference, expected] : cases) {
        const auto resolved = Url::resolve(reference, base);
        ASSERT_TRUE(resolved.has_value()) << reference;
        EXPECT_EQ(resolved->string(), expected) << reference;
    }
    EXPECT_EQ(Url::resolve("a b", base), std::nullopt);
    EXPECT_EQ(Url::resolve("rel/x", std::nullopt)->string(), "rel/x");
}

}  // namespace
}  // namespace tavit::platform::url
