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

    PowerPointViewUtils() = delete;

    // Where the application's windows are read from; set once by the library when PowerPoint connects.
    // Without one the application has no windows.
    static void setWindowSource(std::shared_ptr<platform::view::WindowSource> source);

    // Where modal alerts are shown; set once by the library. Without one no alert can be shown and every
    // question is answered as if the alert was dismissed.
    static void setAlertPresenter(std::shared_ptr<platform::view::AlertPresenter> presenter);

    // Asks whether the poll should stay active after the slide show; true for "Yes" only.
    static bool askToKeepPollActive(const models::Poll& poll);

    static std::vector<WindowPtr> documentWindows();
    static WindowPtr activeDocumentWindow();
    static ViewPtr findStackView(std::int64_t inWindow);
    static ViewPtr findSplitView(std::int64_t inWindow);
    static ViewPtr findSlideShowView(const std::optional<std::string>& caption);
    static ViewPtr findPresenterView();
    static ViewPtr findPresenterMirrorView();

  private:
    static const platform::log::Logger& log();
    static std::vector<WindowPtr> windows();
    static WindowPtr documentWindow(std::int64_t hash, const std::vector<WindowPtr>& documents);
    static ViewPtr findPresenterInnerView(const ViewPtr& view);
    static void dumpWindows(const std::vector<WindowPtr>& windows);
};

}  // namespace tavit::addin::views
