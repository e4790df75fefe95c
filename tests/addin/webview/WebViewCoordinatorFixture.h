// A coordinator over the fake web view, with fake panels, a recording workspace, a notification center of
// its own and clocks the test moves.
#pragma once

#include <string>
#include <vector>

#include "HostApiFixture.h"
#include "tavit/addin/webview/WebViewCoordinator.h"

namespace tavit::addin::webview::testing {

// A host API that serves nothing: the coordinator only needs its didLoad hook and its environment.
class IdleHostApi final : public HostApi {
  public:
    IdleHostApi(platform::webview::UserContentController& controller, HostApiEnvironment environment)
        : HostApi(controller, environment) {}
    // Ignores both arguments and answers null, so no test on this fixture can depend on a host API
    // result.
    platform::async::Task<HostApiReply> execute(std::string, HostApiArguments) override {
        co_return nullReply();
    }
};

class WebViewCoordinatorTest : public HostApiTest {
  protected:
    struct ErrorPageCall {
        std::string title;
        std::string message;
        std::optional<std::string> url;
    };

    // The order matters: the host API is built on the view's controller, and the coordinator takes
    // both. The three pointers are null until this has run.
    void SetUp() override {
        view_ = std::make_shared<FakeWebView>();
        hostApi_ = std::make_shared<IdleHostApi>(view_->controller, environment());
        coordinator_ = WebViewCoordinator::make(view_, hostApi_, coordinatorEnvironment());
    }
    void TearDown() override {
        // Disposes the coordinator while the loop, scope and panels it was given still exist, and
        // only then lets the base fixture tear down.
        coordinator_->dispose();
        HostApiTest::TearDown();
    }

    // Wires in the fixture's own members, so a test can steer or inspect them after the
    // coordinator is built. The loop, scope and clocks come from the base fixture.
    WebViewCoordinatorEnvironment coordinatorEnvironment() {
        return WebViewCoordinatorEnvironment{.main = loop_,
                                             .scope = scope_,
                                             .notificationCenter = center_,
                                             .workspace = workspace_,
                                             .openPanel = openPanel_,
                                             .savePanel = savePanel_,
                                             .errorPage =
                                                 [this](const std::string& title, const std::string& message,
                                                        const std::optional<std::string>& url) {
                                                     // Keeps the arguments for later checks and returns a
                                                     // page holding just the title, so "Offline" gives
                                                     // <html>Offline</html>. The lambda captures this, so
                                                     // it must not run once the fixture is gone.
                                                     errorPages_.push_back({title, message, url});
                                                     return "<html>" + title + "</html>";
                                                 },
                                             .clocks = clocks_,
                                             .systemMajorVersion = 14};
    }

    // The records the coordinator logged since the test began.
    std::vector<CaptureLogHandler::Record> coordinatorLog() const {
        auto records = logOf("WebViewCoordinator");
        // Skips what earlier tests logged: with logStart_ at 5, records 0 to 4 are dropped. The
        // captured list must therefore not shrink during a test.
        return {records.begin() + static_cast<std::ptrdiff_t>(logStart_), records.end()};
    }
    std::vector<std::string> coordinatorLines(Level level) const {
        std::vector<std::string> lines;
        for (const auto& record : coordinatorLog()) {
            // Matches one level exactly and is no threshold, so asking for debug leaves out trace
            // and error lines.
            if (record.level == level) {
                lines.push_back(record.message);
            }
        }
        return lines;
    }

    // Read while the fixture object is constructed, before SetUp, so whatever the coordinator logs
    // during its own creation counts as part of the test.
    std::size_t logStart_ = LogCapture::instance().records("WebViewCoordinator").size();
    platform::notifications::NotificationCenter center_;
    platform::workspace::RecordingWorkspace workspace_;
    FakeOpenPanel openPanel_;
    FakeSavePanel savePanel_;
    std::vector<ErrorPageCall> errorPages_;
    std::shared_ptr<FakeWebView> view_;
    std::shared_ptr<IdleHostApi> hostApi_;
    std::shared_ptr<WebViewCoordinator> coordinator_;
};

}  // namespace tavit::addin::webview::testing
