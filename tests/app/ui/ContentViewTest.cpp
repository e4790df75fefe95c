/*
 * Puts the window's content together from a build, an environment and the shared AppState, and
 * checks what it shows as flat lists of strings such as "button:primary:Repair". A state set on
 * AppState reaches the content by itself: it swaps the active view inside a transition view, while
 * the logo and the footer keep their places. The footer depends on the environment and the build
 * alone. Tests find the parts by identifier, and they look up the active view again after every
 * change because it may be a new object.
 */
#include "tavit/app/ui/ContentView.h"

#include <gtest/gtest.h>
#include <type_traits>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "tavit/app/ui/BundleStringTable.h"

namespace tavit::app::ui {
namespace {

namespace view = platform::view;
using common::environment::Environment;
using shell::AppButtonStyle;
using shell::AppState;
using shell::BuildInfo;
using testing::button;
using testing::flatten;

// The build number, the version, the add-in's code identity, the branch and the commit, in that
// order. Both identities are longer than the 7 characters the footer shows, so the cut is visible
// in the expected lines.
const BuildInfo kBuild(3967, "1.14.1", "3f9c2a1b7e", "release/1.14", "a1b2c3d4e5f6");

// Each test gets a fresh AppState that starts on the loading view. The dependencies come from
// ViewFixture.
class ContentViewTest : public ::testing::Test, public testing::ViewFixture {
  protected:
    std::shared_ptr<AppState> appState_ = std::make_shared<AppState>(nullptr, AppState::loadingView());

    // Reads appState_ and dependencies_ at the time of the call, so a test that changes either
    // must do so before it makes the content.
    std::unique_ptr<ContentView> make(Environment environment = Environment::production,
                                      const BuildInfo& build = kBuild) {
        return std::make_unique<ContentView>(build, "0b6f5c1e-4d2a-4c39-9a57-5f1c8e2d7a90", environment,
                                             appState_, dependencies_);
    }

    // Searches from the content's root view and gives null when no view has the identifier, so
    // callers assert the result before they use it. The pointer returned keeps the view alive even
    // after its content has gone.
    static std::shared_ptr<view::View> part(const ContentView& content, const std::string& identifier) {
        return view::find_first(content.view(), [&](const view::View& candidate) {
            return candidate.identifier() == identifier;
        });
    }
};

// The first line `command` prints, without its line feed; empty when it fails.
std::string firstLineOf(const std::string& command) {
    std::string line;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        if (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            line = buffer;
        // pclose is needed even when nothing was read, as it waits for the child and gives its
        // status. A command that prints a line and then fails counts as failed, so its line is
        // dropped.
        if (::pclose(pipe) != 0)
            line.clear();
    }
    // fgets keeps the line feed, and a carriage return may stand before it; both go so that the
    // result can be compared and put into another command.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

TEST_F(ContentViewTest, TheBuiltAppsFooterShowsTheRevisionOfItsCheckout) {
    // The three paths come from the test's environment. Without them the test fails at the
    // assertion instead of building a std::string from a null pointer.
    const char* bundle = std::getenv("TAVIT_TEST_APP_BUNDLE");
    const char* source = std::getenv("TAVIT_TEST_SOURCE_DIR");
    const char* revisionFile = std::getenv("TAVIT_TEST_REVISION_FILE");
    ASSERT_TRUE(bundle != nullptr && source != nullptr && revisionFile != nullptr) << "run through ctest";
    // The revision the build recorded when it was made (the checkout may have moved on since): a commit of
    // the checkout it comes from, or "unknown" for a source tree outside one.
    const std::string recorded = firstLineOf("cat '" + std::string(revisionFile) + "'");
    // The quotes keep a path with spaces in one piece for the shell that popen starts.
    const std::string quoted = "'" + std::string(source) + "'";
    const std::string top = firstLineOf("git -C " + quoted + " rev-parse --show-toplevel 2>/dev/null");
    std::string expected = "unknown";
    // Git also finds a checkout that lies above the source tree, for example when the sources are
    // unpacked inside another project. Only a top folder that is the source folder itself counts,
    // and comparing the files and not the strings lets a symbolic link in either path pass.
    if (!top.empty() && std::filesystem::equivalent(top, source)) {
        // A full SHA-1 name has 40 hex digits. The length is asserted before the name goes into
        // the git command below, which must find it in this checkout as a commit, not as another
        // kind of object.
        ASSERT_EQ(recorded.size(), 40u) << recorded;
        EXPECT_EQ(firstLineOf("git -C " + quoted + " cat-file -t " + recorded + " 2>/dev/null"), "commit");
        // The footer shows the first 7 digits of the recorded revision.
        expected = recorded.substr(0, 7);
    } else {
        EXPECT_EQ(recorded, "unknown");
    }

    // This build is read from the real bundle and shown as stage, since production would show the
    // version and no commit. The commit is the middle one of the three lines.
    const BuildInfo built{common::environment::Bundle(bundle)};
    auto footer = part(*make(Environment::stage, built), ContentView::kFooterIdentifier);
    ASSERT_NE(footer, nullptr);
    const std::vector<std::string> lines = flatten(*footer);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "text:Git commit: " + expected);
}

TEST_F(ContentViewTest, TheFooterShowsTheVersionInProductionAndTheBuildEverywhereElse) {
    // The cut to 7 is by characters, not bytes: the commit of eight two-byte letters, 16 bytes, is
    // shown as seven of them, 14 bytes, and none is split. An identity of two characters stays
    // whole, and an empty value leaves its label standing.
    const struct {
        Environment environment;
        BuildInfo build;
        std::vector<std::string> lines;
    } cases[] = {
        {Environment::production, kBuild, {"text:Version 1.14.1"}},
        {Environment::stage,
         kBuild,
         {"text:Add-in code identity: 3f9c2a1", "text:Git commit: a1b2c3d", "text:Git branch: release/1.14"}},
        {Environment::auth2,
         kBuild,
         {"text:Add-in code identity: 3f9c2a1", "text:Git commit: a1b2c3d", "text:Git branch: release/1.14"}},
        {Environment::auth3,
         kBuild,
         {"text:Add-in code identity: 3f9c2a1", "text:Git commit: a1b2c3d", "text:Git branch: release/1.14"}},
        {Environment::local,
         kBuild,
         {"text:Add-in code identity: 3f9c2a1", "text:Git commit: a1b2c3d", "text:Git branch: release/1.14"}},
        // Short identities whole, an empty branch, and characters that take several bytes each.
        {Environment::test,
         BuildInfo(1, "1.0.0", "ab", "", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
         {"text:Add-in code identity: ab",
          "text:Git commit: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "text:Git branch: "}},
        {Environment::production, BuildInfo(1, "", "", "", ""), {"text:Version "}},
    };
    for (const auto& c : cases) {
        auto content = make(c.environment, c.build);
        auto footer = part(*content, ContentView::kFooterIdentifier);
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(flatten(*footer), c.lines) << common::environment::rawValue(c.environment);
        // Goes back to the text views themselves, because the flat strings say nothing about
        // alignment or font. The version is centred in a proportional font; the build lines are
        // leading and monospaced.
        const auto texts = testing::findAll<view::TextView>(footer);
        for (const auto& line : texts) {
            EXPECT_TRUE(line->fills_width());
            if (c.environment == Environment::production) {
                EXPECT_EQ(line->alignment(), view::Alignment::center);
                EXPECT_FALSE(line->font().monospaced);
            } else {
                EXPECT_EQ(line->alignment(), view::Alignment::leading);
                EXPECT_EQ(line->font(), view::Font::system(12, view::FontWeight::regular, true));
            }
        }
    }
}

// The window's own texts (the heading, the error view's buttons, the footer) come from the table handed
// in; the flows' payloads are shown as they come, and a text the table lacks shows its English key.
TEST_F(ContentViewTest, TheWindowsOwnTextsComeFromTheTableHandedIn) {
    // Set before the content is made below. The table has no entry for "Show error details" or the
    // code identity line, which therefore stay English in the expected lists. The placeholder %@
    // is filled after the lookup, so "Fassung %@" becomes "Fassung 1.14.1".
    dependencies_.texts = Texts(std::make_shared<const BundleStringTable>(
        std::map<std::string, std::string>{{"Tavit for Mac", "Tavit f\u00FCr Mac"},
                                           {"Report issue", "Problem melden"},
                                           {"Version %@", "Fassung %@"},
                                           {"Git commit: %@", "Revision: %@"}}));
    // "Uninstall" and the error's title and text belong to the payload and are not looked up. With
    // no button in the error's payload, "Report issue" moves up to primary; with one it is
    // secondary.
    const struct {
        const char* name;
        AppState::ActiveView active;
        std::vector<std::string> shown;
    } cases[] = {
        {"main",
         AppState::Main{{button("Uninstall")}},
         {"text:Tavit f\u00FCr Mac", "button:secondary:Uninstall"}},
        {"error",
         AppState::Error{"Fehler", "Bitte erneut versuchen.", "timed out", std::nullopt},
         {"text:Fehler", "text:Bitte erneut versuchen.", "button:primary:Problem melden",
          "link:Show error details"}},
    };
    for (const Environment environment : {Environment::production, Environment::stage}) {
        auto content = make(environment);
        auto footer = part(*content, ContentView::kFooterIdentifier);
        ASSERT_NE(footer, nullptr);
        const std::vector<std::string> expected =
            environment == Environment::production
                ? std::vector<std::string>{"text:Fassung 1.14.1"}
                : std::vector<std::string>{"text:Add-in code identity: 3f9c2a1", "text:Revision: a1b2c3d",
                                           "text:Git branch: release/1.14"};
        EXPECT_EQ(flatten(*footer), expected);
        for (const auto& c : cases) {
            // The content made above stays in place and follows the state, so the lookup must come
            // after this call.
            appState_->setActiveView(c.active);
            auto shown = part(*content, ContentView::kActiveViewIdentifier);
            ASSERT_NE(shown, nullptr) << c.name;
            EXPECT_EQ(flatten(*shown), c.shown) << c.name;
        }
    }
}

TEST_F(ContentViewTest, TheLogsHeaderNamesTheBuildAndTheRunInEveryEnvironment) {
    // Unlike the footer, the header is the same in production and elsewhere: the version and the
    // build number joined with a dot, then the instance ID.
    for (Environment environment : {Environment::production, Environment::local}) {
        EXPECT_EQ(make(environment)->logsHeader(),
                  "Tavit for Mac v1.14.1.3967, instance ID: 0b6f5c1e-4d2a-4c39-9a57-5f1c8e2d7a90");
    }
}

TEST_F(ContentViewTest, EachActiveViewShowsItsOwnViewFromItsPayload) {
    // In the main view the buttons keep the style they bring; elsewhere their place decides. The
    // confirmation's "Close" asks for primary and is drawn secondary, while its "Repair" is
    // primary for being first. A loading title such as "Downloading..." is absent because nothing
    // has been tapped. Neighbouring rows must differ, since setting an equal state redraws nothing
    // and the count below would then fail.
    const struct {
        const char* name;
        AppState::ActiveView active;
        std::vector<std::string> shown;
    } cases[] = {
        {"main",
         AppState::Main{{button("Open Onboarding", AppButtonStyle::primary, "Downloading..."),
                         button("Check installation"), button("Uninstall")}},
         {"text:Tavit for Mac", "button:primary:Open Onboarding", "button:secondary:Check installation",
          "button:secondary:Uninstall"}},
        {"main without items", AppState::Main{{}}, {"text:Tavit for Mac"}},
        {"confirmation",
         AppState::Confirmation{"Are you sure you want to repair Tavit?", std::nullopt, button("Repair"),
                                button("Close", AppButtonStyle::primary)},
         {"text:Are you sure you want to repair Tavit?", "button:primary:Repair", "button:secondary:Close"}},
        {"confirmation with text",
         AppState::Confirmation{"Tavit is disabled", "Ask your administrator.", button("Learn more"),
                                button("Close")},
         {"text:Tavit is disabled", "text:Ask your administrator.", "button:primary:Learn more",
          "button:secondary:Close"}},
        {"error",
         AppState::Error{"Your Mac is offline", "Please check your internet connection.", "timed out",
                         button("Try again")},
         {"text:Your Mac is offline", "text:Please check your internet connection.",
          "button:primary:Try again", "button:secondary:Report issue", "link:Show error details"}},
        {"finished",
         AppState::Finished{"Tavit was uninstalled", "We’re sorry to see you go.", button("Close")},
         {"tick", "circle", "text:Tavit was uninstalled", "text:We’re sorry to see you go.",
          "button:primary:Close"}},
        {"guidance",
         AppState::Guidance{"Allow Full Disk Access", "Turn on the switch.", "fullDiskAccessGuide",
                            "Open System Settings.", button("Open System Settings"),
                            button("Cancel installation", AppButtonStyle::primary)},
         {"text:Allow Full Disk Access", "text:Turn on the switch.", "image:fullDiskAccessGuide.png",
          "button:primary:Open System Settings", "button:secondary:Cancel installation"}},
        {"info",
         AppState::Info{"PowerPoint is running", "To continue the installation, please close PowerPoint.",
                        button("Close PowerPoint")},
         {"text:PowerPoint is running", "text:To continue the installation, please close PowerPoint.",
          "button:primary:Close PowerPoint"}},
        {"wait",
         AppState::Wait{"Installing Tavit", "Please wait..."},
         {"circle", "text:Installing Tavit", "text:Please wait..."}},
    };
    // One content goes through all the rows, so every view is shown as a replacement for another,
    // not in a fresh window.
    auto content = make();
    int redraws = 0;
    content->view()->set_change_observer([&](view::View&) { ++redraws; });
    for (const auto& c : cases) {
        // Exactly one redraw per change at the root: none would leave the old view on screen, and
        // two would mean that the swap arrives in pieces.
        const int before = redraws;
        appState_->setActiveView(c.active);
        auto shown = part(*content, ContentView::kActiveViewIdentifier);
        ASSERT_NE(shown, nullptr) << c.name;
        EXPECT_EQ(flatten(*shown), c.shown) << c.name;
        EXPECT_EQ(redraws, before + 1) << c.name;
        // It fades in over the view before, animated ease-in-out.
        const auto transition = std::dynamic_pointer_cast<view::TransitionView>(
            part(*content, ContentView::kTransitionIdentifier));
        ASSERT_NE(transition, nullptr);
        EXPECT_EQ(transition->content(), shown) << c.name;
        EXPECT_EQ(transition->content_animation(), (view::Animation{view::Animation::Curve::easeInOut,
                                                                    ContentView::kStandardAnimationDuration}))
            << c.name;
        EXPECT_EQ(shown->transition(), view::Transition::opacity) << c.name;
        // The logo, then the view, then the footer: the view keeps its place.
        std::vector<std::string> order;
        // Leaves out spacers and subviews without an identifier, so the order compared is that of
        // the named parts. The active area is the fixed place in the frame; the view that changes
        // sits inside it.
        for (const auto& subview : content->frame()->subviews()) {
            if (!subview->identifier().empty() && subview->identifier() != "spacer") {
                order.push_back(subview->identifier());
            }
        }
        EXPECT_EQ(order,
                  (std::vector<std::string>{ContentView::kLogoIdentifier, ContentView::kActiveAreaIdentifier,
                                            ContentView::kFooterIdentifier}))
            << c.name;
    }
}

TEST_F(ContentViewTest, OnlyAChangedActiveViewReplacesTheViewShown) {
    // Kept in a variable because a button's identity is part of the state's value: a copy of this
    // state equals it, a state built again from the same texts does not.
    const AppState::ActiveView menu = AppState::Main{{button("Open Onboarding", AppButtonStyle::primary)}};
    appState_->setActiveView(menu);
    auto content = make();
    // The first view is there from the start.
    const auto transition =
        std::dynamic_pointer_cast<view::TransitionView>(part(*content, ContentView::kTransitionIdentifier));
    ASSERT_NE(transition, nullptr);
    // Nothing was there before the first view, so it appears without an animation.
    EXPECT_EQ(transition->content_animation(), std::nullopt);
    EXPECT_EQ(content->frame()->fixed_width(), 368);
    EXPECT_EQ(content->frame()->fixed_height(), 408);
    EXPECT_EQ(content->frame()->decoration().fill, AppColor::background);
    // The background reaches the window's edges, around the frame.
    EXPECT_EQ(content->view()->decoration().fill, AppColor::background);
    EXPECT_TRUE(content->view()->fills_width() && content->view()->fills_height());
    // Holding the first view keeps its address from being used again, so the pointer comparisons
    // below really tell the same view from a new one.
    auto first = part(*content, ContentView::kActiveViewIdentifier);

    // The same value again (a copy, same button ids) keeps the view and its state.
    appState_->setActiveView(menu);
    EXPECT_EQ(part(*content, ContentView::kActiveViewIdentifier), first);

    // Equal texts with new buttons are another view.
    appState_->setActiveView(AppState::Main{{button("Open Onboarding", AppButtonStyle::primary)}});
    EXPECT_NE(part(*content, ContentView::kActiveViewIdentifier), first);

    // A content that is gone hears nothing more.
    content.reset();
    appState_->setActiveView(AppState::loadingView());
}

// Content without a clock for its animations (or without its executor or scope) does not compile; content
// without the app's state is refused.
static_assert(!std::is_default_constructible_v<UiContext>);
static_assert(!std::is_constructible_v<UiContext, platform::async::Executor&, platform::async::AsyncScope&>);
// The counterpart of the two checks above: the same arguments with a clock do compile, so it is
// the missing clock that rules out the shorter list.
static_assert(std::is_constructible_v<UiContext, platform::async::Executor&, platform::async::AsyncScope&,
                                      platform::async::Clock&>);

TEST_F(ContentViewTest, ContentWithoutTheAppStateIsRefused) {
    // make passes this member on, so clearing it is enough to build content without a state. The
    // refusal comes from the constructor, before any view could be shown.
    appState_ = nullptr;
    EXPECT_THROW(make(), std::invalid_argument);
}

}  // namespace
}  // namespace tavit::app::ui
