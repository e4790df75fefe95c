// Finds PowerPoint's own windows and views in the application's window list, by the class names and titles
// they carry: document windows with their split and stack views (for the sidebar and the message bar), the
// slide-show view (for the wall) and the presenter view's inner view and slide mirror (for the control bar
// and a second wall). It only finds; callers attach their views and decide what a missing one means.
//
// Main thread only: windows and views are read through the toolkit, which allows no other thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/Poll.h"
#include "tavit/log/Logger.h"
#include "tavit/view/Alert.h"
#include "tavit/view/View.h"
#include "tavit/view/Window.h"
#include "tavit/view/WindowSource.h"

namespace tavit::addin::views {

class PowerPointViewUtils {
  public:
    using WindowPtr = std::shared_ptr<platform::view::Window>;
    using ViewPtr = std::shared_ptr<platform::view::View>;

    static constexpr const char* kDocumentWindowClass = "CUIDocumentShellWindow";
    static constexpr const char* kShowWindowClass = "PPTShowWindow";
    static constexpr const char* kSlideShowBrowseWindowClass = "PPTSlideShowBrowseWindow";
    static constexpr const char* kSlideShowViewClass = "PPTSlideShowView";
    static constexpr const char* kPresenterWindowClass = "PPFloatingWindow";
    static constexpr const char* kPresenterMirrorViewClass = "PPTPresenterMirrorView";

    // Reads the application's windows from `windows` and asks its questions through `alerts`; both
    // outlive this object.
    PowerPointViewUtils(platform::view::WindowSource& windows, platform::view::AlertPresenter& alerts);
    PowerPointViewUtils(const PowerPointViewUtils&) = delete;
    PowerPointViewUtils& operator=(const PowerPointViewUtils&) = delete;

    // Asks whether the poll should stay active after the slide show; true for "Yes" only.
    bool askToKeepPollActive(const models::Poll& poll) const;

    std::vector<WindowPtr> documentWindows() const;
    WindowPtr activeDocumentWindow() const;
    ViewPtr findStackView(std::int64_t inWindow) const;
    ViewPtr findSplitView(std::int64_t inWindow) const;
    ViewPtr findSlideShowView(const std::optional<std::string>& caption) const;
    ViewPtr findPresenterView() const;
    ViewPtr findPresenterMirrorView() const;

  private:
    static const platform::log::Logger& log();
    std::vector<WindowPtr> windows() const;
    static WindowPtr documentWindow(std::int64_t hash, const std::vector<WindowPtr>& documents);
    static ViewPtr findPresenterInnerView(const ViewPtr& view);
    static void dumpWindows(const std::vector<WindowPtr>& windows);

    platform::view::WindowSource& windows_;
    platform::view::AlertPresenter& alerts_;
};

// The alerts of a library with no display: none can be shown, so each ends as if dismissed.
class NoAlertPresenter final : public platform::view::AlertPresenter {
  public:
    std::optional<std::size_t> run_modal(const platform::view::Alert&) override { return std::nullopt; }
};

}  // namespace tavit::addin::views
