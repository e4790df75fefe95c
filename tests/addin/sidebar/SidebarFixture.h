// A sidebar over a fake web view, on the test's main loop and virtual clock, with a recording pasteboard,
// cursor stack and telemetry destination, and a task pane that counts its closes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../common/telemetry/TelemetryTestSupport.h"
#include "../webview/WebViewCoordinatorFixture.h"
#include "tavit/addin/sidebar/SidebarModel.h"
#include "tavit/addin/sidebar/SidebarView.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/common/telemetry/TelemetryDestination.h"
#include "tavit/view/Controls.h"
#include "tavit/view/Pasteboard.h"

namespace tavit::addin::sidebar::testing {

using common::Json;
using webview::testing::FakeWebView;
namespace pv = platform::view;
using ViewPtr = std::shared_ptr<pv::View>;

// Gives the first view with this identifier, or null if there is none; tests use the null to show
// that a part is absent.
inline ViewPtr byId(const ViewPtr& root, const std::string& identifier) {
    return pv::find_first(root, [&](const pv::View& view) { return view.identifier() == identifier; });
}

// Uses the search as a walk: the predicate collects each text and always answers false, so the
// search never stops early and visits the whole tree.
inline std::vector<std::string> texts(const ViewPtr& root) {
    std::vector<std::string> found;
    pv::find_first(root, [&](const pv::View& view) {
        if (const auto* text = dynamic_cast<const pv::TextView*>(&view)) {
            found.push_back(text->text());
        }
        return false;
    });
    return found;
}

using RecordingDestination = common::telemetry::testing::EventRecordingDestination;

class ClosingPane final : public TaskPaneDelegate {
  public:
    void close() override { ++closes; }
    int closes = 0;
};

// Keeps the fakes as members so that a test can act on the view and then read what reached them. A
// test calls makeView first; until then the model, view, tree and web view are null.
class SidebarFixture : public webview::testing::WebViewCoordinatorTest {
  protected:
    // The view uses the base fixture's loop and environments, so it is taken down before the base
    // tears those down.
    void TearDown() override {
        if (view_) {
            view_->dismantle();
        }
        WebViewCoordinatorTest::TearDown();
    }

    SidebarViewEnvironment sidebarEnvironment(ColorScheme scheme = ColorScheme::light) {
        // The cursors entry is a shared_ptr with no owner behind it: it points at the fixture's
        // member and never deletes it. The callbacks capture the fixture, and the one making the
        // web view also stores it in webView_, where tests read its scripts and loads.
        return SidebarViewEnvironment{
            .main = loop_,
            .webView = {.makeWebView =
                            [this] {
                                webView_ = std::make_shared<FakeWebView>();
                                return webView_;
                            },
                        .viewOfWebView =
                            [this](const std::shared_ptr<platform::webview::WebView>&) {
                                return webViewNode ? webViewNode() : pv::make_view("WKWebView");
                            },
                        .hostApi = environment(),
                        .coordinator = coordinatorEnvironment(),
                        .telemetryClient = [this] { return telemetry_; }},
            .colorScheme = scheme,
            .appearance = appearance,
            .cursors = std::shared_ptr<pv::CursorStack>(std::shared_ptr<void>(), &cursors_)};
    }

    // May be called several times in a test. The former view is dismantled first, so that it no
    // longer reacts to the shared loop.
    void makeView(std::optional<config::GitBranches> branches = std::nullopt,
                  ColorScheme scheme = ColorScheme::light) {
        if (view_) {
            view_->dismantle();
        }
        model_ = SidebarModel::make(SidebarModelEnvironment{loop_, scope_, loop_.clock(), pasteboard_});
        view_ = SidebarView::make({}, "Tavit (stage)", std::move(branches),
                                  *platform::url::Url::parse("https://sidebar.test/app"), model_,
                                  sidebarEnvironment(scheme));
        model_->taskPaneDelegate = pane_;
        // Takes the first tree directly; later ones arrive through the host callback. A view
        // looked up before an update belongs to the old tree, so tests search again after running
        // the loop.
        tree_ = view_->tree();
        view_->setHost([this](const ViewPtr& tree) { tree_ = tree; });
    }

    // The slide ids the page was told, in order ("null" for none).
    std::vector<std::string> postedSlideIds() const {
        std::vector<std::string> ids;
        for (const std::string& script : webView_->scripts) {
            const std::string prefix = "window.postMessage(";
            const std::string suffix = ", '*'); 0";
            // Cuts off the call around the JSON: 19 characters in front and 9 behind, so a script
            // of 100 characters leaves 72. Every script sent to the page must have this form,
            // otherwise the parse throws and the test fails.
            const Json message =
                Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
            // Messages of other types are skipped, so the result holds slide changes only.
            if (message["type"] == "CurrentSlideIdChanged") {
                ids.push_back(message["slideId"].is_null() ? "null" : message["slideId"].get<std::string>());
            }
        }
        return ids;
    }

    // The desktop's appearance the sidebar follows; none: the fixed scheme makeView is given.
    pv::Published<ColorScheme>* appearance = nullptr;
    // How the web view shows in the tree; unset: a plain view.
    std::function<ViewPtr()> webViewNode;
    pv::RecordingPasteboard pasteboard_;
    pv::RecordingCursorStack cursors_;
    std::shared_ptr<RecordingDestination> destination_ = std::make_shared<RecordingDestination>();
    // Built from destination_, which must therefore be declared earlier. The environment fetches
    // this pointer through a callback, so a test that resets it also takes the client away from an
    // existing view.
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_ = common::telemetry::TelemetryClient::make(
        {destination_}, "addin", {}, {"powerpoint-addin", std::nullopt, "client", std::nullopt, std::nullopt},
        {}, {&loop_, &scope_});
    std::shared_ptr<ClosingPane> pane_ = std::make_shared<ClosingPane>();
    std::shared_ptr<FakeWebView> webView_;
    std::shared_ptr<SidebarModel> model_;
    // Declared after the cursor stack it borrows, and so destroyed before it.
    std::shared_ptr<SidebarView> view_;
    ViewPtr tree_;
};

}  // namespace tavit::addin::sidebar::testing
