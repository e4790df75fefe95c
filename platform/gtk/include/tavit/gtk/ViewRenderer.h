// The GTK 4 renderer of the toolkit-neutral view tree: stacks become boxes, texts labels, images icons or
// pictures, buttons buttons, and a view made by hosted_widget() shows its widget. Layout hints become
// size requests, alignment, expansion and per-widget CSS (padding, background, circular clip); an offset
// moves the drawn widget without moving its neighbours. Hover and taps reach the views' handlers, and a
// shown popover pops up attached to its view.
//
// Every widget keeps the view it was made from alive, and its widget name is the view's identifier when
// it has one (else its class name), so that read_view_tree() of a rendered tree finds the views by
// identifier, with the frames layout gave them.
//
// Main thread only, as everything of GTK.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tavit/view/Controls.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/view/View.h"

typedef struct _GtkWidget GtkWidget;

namespace tavit::platform::gtk {

// A new widget for `view` and its subviews (a floating reference, as GTK's constructors return).
GtkWidget* render(const std::shared_ptr<view::View>& view);

// A view standing for `widget` (kept alive by the view), to place an existing widget, such as a web view,
// in a tree to render. widget_of() gives the widget back.
std::shared_ptr<view::View> hosted_widget(GtkWidget* widget, std::string class_name);

// A widget that shows the tree `body` builds, and builds and renders it again whenever a view of the tree
// calls notify_changed() or invalidate() is called. A hosted widget moves from the old tree to the new one.
class HostingWidget {
  public:
    explicit HostingWidget(std::function<std::shared_ptr<view::View>()> body);
    HostingWidget(const HostingWidget&) = delete;
    HostingWidget& operator=(const HostingWidget&) = delete;
    ~HostingWidget();

    GtkWidget* widget() const { return box_; }
    void invalidate();
    // The tree shown now.
    const std::shared_ptr<view::View>& root() const { return root_; }

  private:
    std::function<std::shared_ptr<view::View>()> body_;
    GtkWidget* box_;
    std::shared_ptr<view::View> root_;
    // Cleared when this goes, so that a change heard later rebuilds nothing.
    std::shared_ptr<HostingWidget*> self_;
};

// The pointer shape of `widget`'s window follows the top of the stack.
class GtkCursorStack final : public view::CursorStack {
  public:
    explicit GtkCursorStack(GtkWidget* widget);
    ~GtkCursorStack() override;
    void push(view::Cursor cursor) override;
    void pop() override;

  private:
    void apply();
    GtkWidget* widget_;
    view::RecordingCursorStack stack_;
};

// The display's clipboard.
class GtkPasteboard final : public view::Pasteboard {
  public:
    void set_string(const std::string& text) override;
};

// Draws `widget` as it is laid out now into a PNG file; false when it has no size or the file cannot be
// written.
bool save_png(GtkWidget* widget, const std::filesystem::path& path);

}  // namespace tavit::platform::gtk
