// PowerPoint's own windows as named GTK widgets, laid out as the add-in's window lookups expect them:
// the document window with its stack and split views, the slide-show window with its slide-show view, and
// the presenter window with its nested stack views and the slide mirror. Widget names carry PowerPoint's
// class names; boxes are stack views and panes split views to the view tree's GTK backend.
//
// GTK must be initialised on the calling thread, which runs the default main context.
#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;

namespace tavit::standins::powerpoint {

// One window, destroyed with its owner.
class StandInWindow {
  public:
    explicit StandInWindow(GtkWindow* window = nullptr) : window_(window) {}
    StandInWindow(StandInWindow&& other) noexcept : window_(other.window_) { other.window_ = nullptr; }
    StandInWindow& operator=(StandInWindow&& other) noexcept;
    StandInWindow(const StandInWindow&) = delete;
    StandInWindow& operator=(const StandInWindow&) = delete;
    ~StandInWindow();

    GtkWindow* get() const { return window_; }
    explicit operator bool() const { return window_ != nullptr; }

  private:
    GtkWindow* window_;
};

// "CUIDocumentShellWindow": content view "NSStackView" holding the ribbon and the "NSSplitView" of the
// slide editor, whose second pane is free for a task pane.
StandInWindow MakeDocumentWindow(const std::string& title);
// "PPTShowWindow" titled `caption`: content view "NSView" over the "PPTSlideShowView", an overlay (over
// the drawn slide) that shows the views added to it on top and can take the keyboard. The presenter
// mirror is built the same way.
StandInWindow MakeSlideShowWindow(const std::string& caption);
// "PPFloatingWindow": three nested "NSStackView"s in pre-order, the second holding the
// "PPTPresenterMirrorView" before the third (the inner view the control bar goes into), and a toolbar box of
// another name.
StandInWindow MakePresenterWindow(const std::string& title);

}  // namespace tavit::standins::powerpoint
