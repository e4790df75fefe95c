/*
 * Follows a position from the sink through a real WebViewCoordinator to the scripts recorded by a
 * fake web view. The main loop is run by hand, so the order in the test matters: post, run the
 * loop until idle, then read the scripts. The last part repeats this after the coordinator is
 * disposed and expects no further script.
 */
#include "tavit/addin/core/WallCoordinatorPositionSink.h"

#include <gtest/gtest.h>

#include <memory>

#include "../webview/FakeWebView.h"
#include "tavit/addin/webview/HostApi.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/system/Clocks.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::core {
namespace {

// Fills the coordinator's need for a host API and answers any call with a null reply, so it adds
// nothing of its own to what the test observes.
class IdleHostApi final : public webview::HostApi {
  public:
    IdleHostApi(platform::webview::UserContentController& controller, webview::HostApiEnvironment environment)
        : HostApi(controller, environment) {}
    platform::async::Task<webview::HostApiReply> execute(std::string, webview::HostApiArguments) override {
        co_return nullReply();
    }
};

// The message of one posting script, written compactly in its key order.
std::string posted(const std::string& script) {
    constexpr std::string_view prefix = "window.postMessage(";
    // The trailing 0 makes the script evaluate to a plain number instead of the result of
    // postMessage.
    constexpr std::string_view suffix = ", '*'); 0";
    // ASSERT_TRUE cannot be used in a function that returns a value, so a mismatch is recorded
    // here and the parsing goes on.
    EXPECT_TRUE(script.starts_with(prefix) && script.ends_with(suffix)) << script;
    // Parsing and dumping again drops any optional whitespace, so the comparison does not hang on
    // how the script was spaced.
    return common::Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()))
        .dump();
}

TEST(WallCoordinatorPositionSink, EachPositionIsOneTimelineMessageUntilTheWallIsGone) {
    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope{"sink test"};
    platform::notifications::NotificationCenter center;
    auto view = std::make_shared<webview::testing::FakeWebView>();
    platform::workspace::RecordingWorkspace workspace;
    webview::testing::FakeOpenPanel openPanel;
    webview::testing::FakeSavePanel savePanel;
    const platform::system::Clocks& clocks = platform::system::Clocks::real();
    auto hostApi = std::make_shared<IdleHostApi>(
        view->controller, webview::HostApiEnvironment{loop, scope, clocks, loop, std::nullopt});
    const webview::WebViewCoordinatorEnvironment environment{
        .main = loop,
        .scope = scope,
        .notificationCenter = center,
        .workspace = workspace,
        .openPanel = openPanel,
        .savePanel = savePanel,
        .errorPage = [](const std::string& title, const std::string&,
                        const std::optional<std::string>&) { return title; },
        .clocks = clocks,
        .systemMajorVersion = 14};
    auto coordinator = webview::WebViewCoordinator::make(view, hostApi, environment);

    WallCoordinatorPositionSink sink(coordinator);
    // The identifiers, with and without an "@" part, pass through as they are, and the index -1 is
    // posted like any other.
    sink.postNavigatedOnTimeline("257@1700000000", 2);
    sink.postNavigatedOnTimeline("258", -1);
    loop.run_until_idle();
    ASSERT_EQ(view->scripts.size(), 2U);
    EXPECT_EQ(posted(view->scripts[0]),
              R"({"type":"navigatedOnTimeline","currentSlideId":"257@1700000000","currentTimelineIndex":2})");
    EXPECT_EQ(posted(view->scripts[1]),
              R"({"type":"navigatedOnTimeline","currentSlideId":"258","currentTimelineIndex":-1})");

    // A wall disposed and dropped before the player posts again hears nothing, and nothing fails.
    coordinator->dispose();
    // Disposal has to come first, because reset() gives up the pointer through which the test
    // calls it.
    coordinator.reset();
    sink.postNavigatedOnTimeline("259", 0);
    // Running the loop again gives a late script the chance to appear; without it the unchanged
    // count of 2 would prove little.
    loop.run_until_idle();
    EXPECT_EQ(view->scripts.size(), 2U);
    // Loop and scope are closed while the view, the notification center and the panels still
    // exist, as those live until the test returns.
    loop.close();
    scope.close();
}

}  // namespace
}  // namespace tavit::addin::core
