// The sidebar's declarative view: a header (title, the branch symbol with its popover when branch names
// are set, the close button), the sidebar web app's view, and the footer line that copies itself when
// clicked. It builds its view tree again before every change of the model it observes (and of its own
// popover state), hands the new tree to its host and then updates the web view, which tells the page the
// current slide id.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/addin/sidebar/SidebarModel.h"
#include "tavit/addin/sidebar/SidebarWebView.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/async/Executor.h"
#include "tavit/url/Url.h"
#include "tavit/view/Controls.h"
#include "tavit/view/Published.h"
#include "tavit/view/View.h"

namespace tavit::addin::sidebar {

enum class ColorScheme { light, dark };

// What a sidebar view is made with. Where rebuilds go and how the web view is made are required; the
// appearance and the pointer shapes say what their absence means.
struct SidebarViewEnvironment {
    // Where rebuilds are posted.
    platform::async::Executor& main;
    SidebarWebViewEnvironment webView;
    ColorScheme colorScheme = ColorScheme::light;
    // The desktop's appearance, which the sidebar follows as it changes; none: the fixed colorScheme.
    platform::view::Published<ColorScheme>* appearance = nullptr;
    // The pointer shapes of the sidebar's window; none: the pointer keeps its shape.
    std::shared_ptr<platform::view::CursorStack> cursors = nullptr;
};

class SidebarView final : public std::enable_shared_from_this<SidebarView> {
  public:
    // Identifiers of the views a host or a test looks for.
    static constexpr const char* kIdentifier = "SidebarView";
    static constexpr const char* kHeaderIdentifier = "header";
    static constexpr const char* kTitleIdentifier = "title";
    static constexpr const char* kBranchesIdentifier = "branches";
    static constexpr const char* kCloseIdentifier = "close";
    static constexpr const char* kCloseCircleIdentifier = "closeCircle";
    static constexpr const char* kWebViewIdentifier = "webView";
    static constexpr const char* kFooterIdentifier = "footer";
    static constexpr double kHeaderHeight = 27;

    static std::shared_ptr<SidebarView> make(std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate,
                                             std::string title, std::optional<config::GitBranches> branches,
                                             platform::url::Url url, std::shared_ptr<SidebarModel> model,
                                             SidebarViewEnvironment environment);
    ~SidebarView();
    SidebarView(const SidebarView&) = delete;
    SidebarView& operator=(const SidebarView&) = delete;

    // The tree as last built; the first call makes the web view's coordinator and view, which starts loading.
    std::shared_ptr<platform::view::View> tree();
    // Called with each rebuilt tree, before the web view is updated.
    void setHost(std::function<void(const std::shared_ptr<platform::view::View>&)> onRebuild) {
        onRebuild_ = std::move(onRebuild);
    }
    // Tears the web view down (its coordinator is disposed); the view shows nothing more.
    void dismantle();

    bool showingBranchesPopover() const { return showingBranchesPopover_; }
    const std::shared_ptr<SidebarWebViewCoordinator>& coordinator() const { return coordinator_; }

  private:
    SidebarView(std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate, std::string title,
                std::optional<config::GitBranches> branches, platform::url::Url url,
                std::shared_ptr<SidebarModel> model, SidebarViewEnvironment environment);
    void observeModel();
    std::shared_ptr<platform::view::View> body();
    ColorScheme colorScheme() const;
    std::shared_ptr<platform::view::View> header();
    std::shared_ptr<platform::view::View> footer(const std::string& text);
    void scheduleUpdate();
    void update();

    SidebarViewEnvironment environment_;
    std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate_;
    std::string title_;
    std::optional<config::GitBranches> branches_;
    platform::url::Url url_;
    std::shared_ptr<SidebarModel> model_;
    bool showingBranchesPopover_ = false;
    bool footerHovered_ = false;

    SidebarWebView webView_;
    std::shared_ptr<SidebarWebViewCoordinator> coordinator_;
    std::shared_ptr<platform::view::View> webViewNode_;
    std::shared_ptr<platform::view::View> tree_;
    bool updateScheduled_ = false;
    bool dismantled_ = false;
    std::function<void(const std::shared_ptr<platform::view::View>&)> onRebuild_;
    platform::view::Subscription slideIdChanges_;
    platform::view::Subscription footerChanges_;
    platform::view::Subscription appearanceChanges_;
};

}  // namespace tavit::addin::sidebar
