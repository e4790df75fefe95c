// A wall's web view as a described view: WallWebView hands the coordinator's web view to the view tree,
// WallView lays it out at the slide's proportions, and WallHostingView is the hosting view that embeds a
// WallView in PowerPoint's views.
//
// A WallWebView gets its coordinator once, when its view is first built: the one registered under its key
// (the manager's, already loading) or a new one that it registers and loads. Dismantling the view disposes
// that coordinator and drops it from the registry. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/walls/WallWebViewCoordinator.h"
#include "tavit/view/View.h"

namespace tavit::addin::walls {

struct WallWebView {
    std::string presentationId;
    std::optional<std::string> playerPresentationId;
    std::weak_ptr<webview::WallHostApiDelegate> hostApiDelegate;
    std::optional<std::string> url;

    std::shared_ptr<WallWebViewCoordinator> makeCoordinator(const WallEnvironment& environment) const;
    static std::shared_ptr<platform::view::View> makeNSView(const WallWebViewCoordinator& coordinator);
    static void dismantleNSView(WallWebViewCoordinator& coordinator);
};

struct WallView {
    std::string presentationId;
    std::optional<std::string> playerPresentationId;
    std::weak_ptr<webview::WallHostApiDelegate> hostApiDelegate;
    float aspectRatio = 1;
    std::string url;
};

// A hosting view whose root is a WallView: the web view at the slide's aspect ratio, the largest that fits,
// centred. Releasing it dismantles the wall's web view.
class WallHostingView {
  public:
    static constexpr const char* kClassName = "NSHostingView";

    WallHostingView(const WallView& root, std::string identifier, const WallEnvironment& environment);
    ~WallHostingView();
    WallHostingView(const WallHostingView&) = delete;
    WallHostingView& operator=(const WallHostingView&) = delete;

    const std::shared_ptr<platform::view::View>& view() const { return view_; }
    const std::shared_ptr<WallWebViewCoordinator>& coordinator() const { return coordinator_; }

  private:
    std::shared_ptr<WallWebViewCoordinator> coordinator_;
    std::shared_ptr<platform::view::View> view_;
};

}  // namespace tavit::addin::walls
