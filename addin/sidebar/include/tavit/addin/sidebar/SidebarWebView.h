// The sidebar's web view as the declarative view places it: it makes its coordinator, loads the sidebar web
// app once when its view is made, tells the page the current slide id on every update, and disposes of the
// coordinator when its view is torn down.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/sidebar/SidebarWebViewCoordinator.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/log/Logger.h"
#include "tavit/view/Published.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::sidebar {

struct SidebarWebView {
    platform::log::Logger log;
    std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate;
    std::optional<std::string> url;
    // Bound both ways to the model's slide id.
    platform::view::Published<std::optional<std::string>>* slideId = nullptr;

    std::shared_ptr<SidebarWebViewCoordinator> makeCoordinator(
        const SidebarWebViewEnvironment& environment) const;
    std::shared_ptr<platform::webview::WebView> makeNSView(SidebarWebViewCoordinator& coordinator) const;
    void updateNSView(SidebarWebViewCoordinator& coordinator) const;
    void dismantleNSView(SidebarWebViewCoordinator& coordinator) const;
};

}  // namespace tavit::addin::sidebar
