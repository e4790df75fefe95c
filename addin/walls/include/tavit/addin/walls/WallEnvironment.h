// What the walls reach through the add-in controller: the registry of wall coordinators, the players of
// the running slide shows, the telemetry client, the slide-show commands of the native bridge, the web
// views and the environment of their coordinators and host APIs. The library fills it once; tests hand in
// fakes. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tavit/addin/core/PresentationPlayer.h"
#include "tavit/addin/webview/HostApi.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/view/View.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::walls {

class WallCoordinatorRegistry;

// The native bridge's slide-show commands on a retained slide-show window; each logs its own failure.
struct SlideShowCommands {
    using Command = platform::RequiredFunction<void(const core::SlideShowWindowReference& slideShowWindow)>;
    Command navigateNext;
    Command navigatePrevious;
    Command exitSlideShow;

    // The native bridge's.
    static SlideShowCommands nativeBridge();
};

// Every member but the presenter mirror's lookup is required, so that a part left out does not compile.
struct WallEnvironment {
    WallCoordinatorRegistry& wallCoordinator;
    // The controller's map `players`: the player of a player key, or null.
    platform::RequiredFunction<std::shared_ptr<core::PresentationPlayer>(const std::string& key)> players;
    // The controller's telemetry client, or null while there is none.
    platform::RequiredFunction<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient;
    SlideShowCommands slideShow;
    // A new web view with a default configuration.
    platform::RequiredFunction<std::shared_ptr<platform::webview::WebView>()> makeWebView;
    webview::WebViewCoordinatorEnvironment coordinator;
    webview::HostApiEnvironment hostApi;
    // PowerPoint's presenter mirror view; the view utilities' search when empty.
    std::function<std::shared_ptr<platform::view::View>()> findPresenterMirrorView = {};
};

}  // namespace tavit::addin::walls
