// Task-pane services over fakes, for the pane tests: sidebars in fake web views answered by mocked
// delegates, a notification center of their own, the real clocks, no pointer shapes, no telemetry client, a
// blank error page. It records the web views and the delegates it makes (with the presentation each was for)
// and owns the fakes the services refer to, so it must outlive the panes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../webview/FakeWebView.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/webview/SidebarHostApiDelegateMocked.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::panes::testing {

class FakePaneServices {
  public:
    std::shared_ptr<const TaskPaneServices> services(platform::async::Executor& main,
                                                     platform::async::AsyncScope& scope,
                                                     platform::async::Clock& clock) {
        return std::make_shared<const TaskPaneServices>(TaskPaneServices{
            .main = main,
            .scope = scope,
            .clock = clock,
            .clocks = platform::system::Clocks::real(),
            // Bodies are read on the main loop here, so that a run of the loop answers a call.
            .decoding = main,
            .notifications = notifications,
            .pasteboard = pasteboard,
            .makeHostApiDelegate =
                [this](platform::log::Logger, const models::PresentationId& presentation,
                       std::shared_ptr<services::TavitForMacOAuth2Client>) {
                    auto delegate = std::make_shared<webview::SidebarHostApiDelegateMocked>();
                    delegates.emplace_back(presentation, delegate);
                    return delegate;
                },
            .appearance = appearance,
            .makeCursorStack = [](std::int64_t) { return std::shared_ptr<platform::view::CursorStack>(); },
            .makeWebView =
                [this] {
                    webViews.push_back(std::make_shared<webview::testing::FakeWebView>());
                    return webViews.back();
                },
            .viewOfWebView =
                [](const std::shared_ptr<platform::webview::WebView>&) {
                    return platform::view::make_view("WKWebView");
                },
            .telemetryClient = [] { return std::shared_ptr<common::telemetry::TelemetryClient>(); },
            .workspace = workspace,
            .openPanel = openPanel,
            .savePanel = savePanel,
            .errorPage = [](const std::string&, const std::string&,
                            const std::optional<std::string>&) { return std::string(); },
            .crashReporter = crashReporter,
            .systemMajorVersion = 14,
            .additionallyTrustedOrigins = {}});
    }

    platform::notifications::NotificationCenter notifications;
    platform::view::RecordingPasteboard pasteboard;
    platform::view::Published<sidebar::ColorScheme> appearance{sidebar::ColorScheme::light};
    std::vector<std::shared_ptr<webview::testing::FakeWebView>> webViews;
    std::vector<std::pair<models::PresentationId, std::shared_ptr<webview::SidebarHostApiDelegate>>>
        delegates;
    platform::workspace::RecordingWorkspace workspace;
    webview::testing::FakeOpenPanel openPanel;
    webview::testing::FakeSavePanel savePanel;
    platform::crash::CrashReporter crashReporter;
};

}  // namespace tavit::addin::panes::testing
