/*
 * Checks the sidebar, wall, contact and download addresses and the HTML error page against fixed
 * inputs, so that expected strings can be written out in full. Helpers are made by helper() from
 * one instance, one build and two sets of origins, with only the environment and the branches
 * varying. Values that get encoded are also taken apart again: queryValue undoes the
 * percent-encoding of a query item and onclickScripts the HTML references of an attribute. The log
 * text on the error page sits under several such layers, which the tests peel off from the outside
 * in: attribute, link, query item, Base64.
 */
#include "tavit/addin/core/UrlHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "tavit/base64/Base64.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::core {
namespace {

using common::environment::Environment;
using platform::url::Url;

constexpr const char* kInstance = "5b0c2a54-1f7e-4c1b-9a51-2d9e3c8b7a61";
constexpr const char* kEvent = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kSite = "https://www.example.test";

// The origins serve, in this order, production, the stage-like environments (stage, test and
// auth2) and local. The port on the last one lets the tests see that a port is kept.
const common::endpoints::WebAppOrigins kSidebar{"https://sidebar.example.test", "https://sidebar.stage.test",
                                                "https://sidebar.dev.test:3000"};
const common::endpoints::WebAppOrigins kWall{"https://wall.example.test", "https://wall.stage.test",
                                             "https://wall.dev.test:4442"};

// Starts from the real build info and overrides just the two values that show up in the expected
// query, where they are joined with a dot: "1.14.1" and 3967 become 1.14.1.3967.
common::environment::AddinBuildInfo buildInfo() {
    common::environment::AddinBuildInfo info = common::environment::AddinBuildInfo::current();
    info.marketingVersion = "1.14.1";
    info.projectVersion = 3967;
    return info;
}

UrlHelper helper(Environment environment, std::optional<config::GitBranches> branches = std::nullopt) {
    return UrlHelper(environment, kInstance, buildInfo(), std::move(branches), kSidebar, kWall);
}

const std::string kCommonQuery =
    std::string("instanceId=") + kInstance + "&platform=mac&hostVersion=1.14.1.3967";

// The decoded value of the query item `name` of `url`.
std::optional<std::string> queryValue(const Url& url, const std::string& name) {
    // A URL without a query is treated as an empty one: the loop runs once on an empty item, start
    // becomes 1, and the result is nullopt.
    const std::string query = url.query().value_or("");
    std::size_t start = 0;
    while (start <= query.size()) {
        // The last item has no "&" after it, so find gives npos and min cuts that back to the end
        // of the query.
        const auto end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        // The "=" is part of the match, so asking for "section" does not find an item whose name
        // merely begins that way. The first match wins.
        if (item.starts_with(name + "=")) {
            // Decoding waits until the query is split, so a "%26" inside a value cannot be taken
            // for a separator.
            return platform::url::percent_decode(item.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

TEST(UrlHelper, SidebarUrlCarriesItsItemsInOrderPerEnvironment) {
    // The slash of a branch name becomes an underscore, "feature/new-ui" giving
    // branch=feature_new-ui. With wallOnly the sidebar URL has no branch item at all, so the
    // wall's branch does not stand in for a missing one.
    const config::GitBranches both{.sidebar = "feature/new-ui", .wall = "fix/wall"};
    const config::GitBranches wallOnly{.sidebar = std::nullopt, .wall = "fix/wall"};
    const std::string capabilities = "capabilities=placeholder-dark-mode,keep-poll-active-setting";
    struct Case {
        Environment environment;
        std::optional<config::GitBranches> branches;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Environment::production, std::nullopt,
         "https://sidebar.example.test?" + kCommonQuery + "&" + capabilities},
        {Environment::local, std::nullopt,
         "https://sidebar.dev.test:3000?" + kCommonQuery + "&" + capabilities},
        {Environment::auth2, std::nullopt, "https://sidebar.stage.test?" + kCommonQuery + "&" + capabilities},
        {Environment::test, std::nullopt, "https://sidebar.stage.test?" + kCommonQuery + "&" + capabilities},
        {Environment::stage, both,
         "https://sidebar.stage.test?" + kCommonQuery + "&" + capabilities + "&branch=feature_new-ui"},
        {Environment::stage, wallOnly, "https://sidebar.stage.test?" + kCommonQuery + "&" + capabilities},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helper(c.environment, c.branches).sidebarUrl().string(), c.expected);
    }
}

TEST(UrlHelper, WallUrlPutsTheEventInThePathAndEncodesTheOtherItems) {
    // The section holds characters with a meaning in URLs: "/" becomes %2F, a space %20 and "&"
    // %26.
    const auto plain = helper(Environment::production).wallUrl(kEvent, "sec/1 & 2", std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->string(),
              std::string("https://wall.example.test/event/") + kEvent + "?" + kCommonQuery +
                  "&integration=powerpoint-desktop&section=sec%2F1%20%26%202&capabilities=login");
    // Without a cluster the item is left out rather than sent empty.
    EXPECT_FALSE(queryValue(*plain, "clusterId"));
    EXPECT_EQ(queryValue(*plain, "section"), "sec/1 & 2");

    // Two slashes show that the replacement does not stop at the first: "team/wall/v2" becomes
    // team_wall_v2. The sidebar branch "x" must not appear, and the cluster comes before the
    // branch.
    const auto full = helper(Environment::stage, config::GitBranches{.sidebar = "x", .wall = "team/wall/v2"})
                          .wallUrl(kEvent, "s", std::string("eu1"));
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->string().starts_with("https://wall.stage.test/event/"));
    EXPECT_TRUE(full->string().ends_with("&section=s&capabilities=login&clusterId=eu1&branch=team_wall_v2"));
    EXPECT_EQ(helper(Environment::local).wallUrl(kEvent, "s", std::nullopt)->host(), "wall.dev.test");
    EXPECT_EQ(helper(Environment::local).wallUrl(kEvent, "s", std::nullopt)->port(), 4442);
}

TEST(UrlHelper, AnEventIdThatIsNoUuidMakesNoWallUrl) {
    const auto urlHelper = helper(Environment::production);
    // The event becomes part of the path, so the whole string has to be a UUID. Two of these begin
    // with a valid one and are still refused because of what follows it.
    for (const char* event : {"", "..", "../../admin", "0f8fad5b-d9cb-469f-a165-70867728950e/../../x",
                              "0f8fad5b-d9cb-469f-a165-70867728950e?x=1", "%2e%2e"}) {
        EXPECT_FALSE(urlHelper.wallUrl(event, "s", std::nullopt)) << event;
    }
}

TEST(UrlHelper, PublicSiteLinks) {
    EXPECT_EQ(supportContactUrl(kSite, std::nullopt).string(),
              "https://www.example.test/contact?how_can_we_help=technical&utm_source=tavit-for-mac#support");
    // The line break, the markup characters and the two-byte UTF-8 letter must all come back
    // unchanged, byte for byte.
    const std::string log = "[A <b> & c]\nfailed: caf\xC3\xA9?";
    const Url withLogs = supportContactUrl(kSite, log);
    const auto logs = queryValue(withLogs, "logs");
    ASSERT_TRUE(logs);
    // queryValue has already removed the percent-encoding, which has to happen first because
    // Base64 text may contain "+", "/" and "=".
    const auto bytes = platform::base64::decode(*logs);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), log);

    platform::workspace::RecordingWorkspace workspace;
    openDownloadPage(kSite, workspace);
    EXPECT_EQ(workspace.opened(),
              (std::vector<std::string>{
                  "https://www.example.test/powerpoint-polling?utm_source=tavit-for-mac&utm_medium=app"}));
}

// The text of every onclick attribute of `html`, with its references resolved as a browser does.
std::vector<std::string> onclickScripts(const std::string& html) {
    std::vector<std::string> scripts;
    // The attribute ends at the next raw double quote, so a quote within the script must be
    // written as a reference or the captured text is cut short.
    const std::regex attribute("onclick=\"([^\"]*)\"");
    for (std::sregex_iterator it(html.begin(), html.end(), attribute), end; it != end; ++it) {
        std::string text = (*it)[1];
        // The reference for "&" is resolved last. Done first, it would turn "&#x26;#x22;" into
        // "&#x22;" and the next step would make that a quote, decoding the text twice.
        for (const auto& [reference, character] : std::vector<std::pair<std::string, std::string>>{
                 {"&#x22;", "\""}, {"&#x27;", "'"}, {"&#x3C;", "<"}, {"&#x3E;", ">"}, {"&#x26;", "&"}}) {
            // The search goes on behind the character just written, so "&#x26;#x26;" ends as
            // "&#x26;" and not as "&".
            for (auto at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1)) {
                text.replace(at, reference.size(), character);
            }
        }
        scripts.push_back(text);
    }
    return scripts;
}

TEST(UrlHelper, ErrorPageEscapesTitleAndMessageAndKeepsTheLogTextRaw) {
    const std::string html = makeErrorPageHtml(kSite, "Q&A <down>", "It \"failed\" 'badly'", std::nullopt);
    EXPECT_NE(html.find("<title>ERROR: Q&#x26;A &#x3C;down&#x3E;</title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>Q&#x26;A &#x3C;down&#x3E;</h1>"), std::string::npos);
    EXPECT_NE(html.find("<h2>It &#x22;failed&#x22; &#x27;badly&#x27;</h2>"), std::string::npos);
    // With no URL there is nothing to reload, which leaves the contact link as the page's one
    // script.
    EXPECT_EQ(html.find("Reload Tavit"), std::string::npos);

    const auto scripts = onclickScripts(html);
    ASSERT_EQ(scripts.size(), 1U);
    const std::string prefix = "window.open(\"";
    ASSERT_TRUE(scripts[0].starts_with(prefix));
    // The 3 characters taken off the end are the closing quote, the parenthesis and the semicolon.
    const auto link = Url::parse(scripts[0].substr(prefix.size(), scripts[0].size() - prefix.size() - 3));
    ASSERT_TRUE(link);
    const auto logs = platform::base64::decode(queryValue(*link, "logs").value_or(""));
    ASSERT_TRUE(logs);
    // The log is the title in brackets, a line break and the message, without the HTML escaping
    // that the visible page gets.
    EXPECT_EQ(std::string(logs->begin(), logs->end()), "[Q&A <down>]\nIt \"failed\" 'badly'");
}

TEST(UrlHelper, ErrorPageReloadsOnlyAWebUrlWhichCannotLeaveItsString) {
    const auto injected = Url::parse("https://wall.example.test/event/x');alert(1);//?a=%3C/script%3E");
    ASSERT_TRUE(injected);
    const std::string html = makeErrorPageHtml(kSite, "Load failed", "Offline", injected);
    const auto scripts = onclickScripts(html);
    ASSERT_EQ(scripts.size(), 2U);
    // The address sits in a double-quoted string, where its apostrophe and parentheses are
    // ordinary characters, and its "%3C" stays encoded.
    EXPECT_EQ(scripts[0],
              "window.location.assign(\"https://wall.example.test/event/x');alert(1);//?a=%3C/script%3E\");");
    EXPECT_TRUE(scripts[1].starts_with("window.open(\""));
    const auto logs = platform::base64::decode(
        queryValue(*Url::parse(scripts[1].substr(13, scripts[1].size() - 16)), "logs").value_or(""));
    ASSERT_TRUE(logs);
    EXPECT_EQ(std::string(logs->begin(), logs->end()), "[Load failed]\nOffline\nURL: " + injected->string());

    // For these schemes the reload button is absent and the single script left is the contact
    // link.
    for (const char* text : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x"}) {
        const std::string page = makeErrorPageHtml(kSite, "t", "m", Url::parse(text));
        EXPECT_EQ(page.find("Reload Tavit"), std::string::npos) << text;
        EXPECT_EQ(onclickScripts(page).size(), 1U);
    }
}

}  // namespace
}  // namespace tavit::addin::core
