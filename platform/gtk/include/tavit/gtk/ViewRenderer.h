// The GTK 4 renderer of the toolkit-neutral view tree: stacks become boxes, texts labels, images pictures or
// icons, shapes and decorations CSS, overlays GtkOverlay children placed by their anchor, buttons buttons,
// a scroll view a scrolled window, a path a cairo drawing of its stroke, a view with an aspect ratio an
// aspect frame, and a view of this backend (view_of_widget) shows its own widget. Named colours take the
// values set_named_colors() gave them. Layout hints become size requests, alignment, expansion and
// per-widget CSS (padding, decoration, circular clip); an offset moves the drawn widget without moving its
// neighbours. Hover and taps reach the views' handlers, and a shown popover pops up attached to its view.
//
// Hosting: a described view added to a view read from GTK (read_view_tree, view_of_widget) — directly or
// through view::ViewHosting — is drawn inside that view's widget, aligned as the rules the container holds
// for it ask (filling it when none do), drawn again once per turn of the main loop after the hosted tree
// reports a change, and its views hear their laid-out frames after each frame (View::did_layout), in their
// superviews' terms. Taken out and added again, a view shows the same widget.
//
// A rendered widget knows its view weakly (a view dropped from its tree is not driven any more); its widget
// name is the view's identifier when it has one (else its class name), and read_view_tree() of a rendered
// tree reads the identifiers back.
//
// Main thread only, as everything of GTK.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/view/Controls.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/view/View.h"
#include "tavit/view/ViewHosting.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkTexture GdkTexture;

namespace tavit::platform::gtk {

// The priority of the idle turns in which this backend draws a described view again after a change (a
// hosted view's drawing, a hosting widget's rebuild, a transition's new content, a hosted view's frames read
// back): GLib's high idle priority, before the toolkit's layout (+10) and redraw (+20) of the same frame and
// above long work cut into turns below the redraw (the main executor's paced queue), so that what changed
// shows in the next frame whatever work waits.
inline constexpr int kViewRedrawPriority = 100;
// A transition's new content is taken in a turn after the toolkit's redraw (+20) and still above the paced
// queue: the frame under way shows what the transition fades from before the fade begins, as a fade needs.
inline constexpr int kViewTransitionPriority = 125;
// The rest of a long text's shaping, a piece per turn: after the toolkit's layout and redraw of the frame
// under way, which it never holds back by more than a piece, and above the paced queue, whose turns it
// does not wait out.
inline constexpr int kViewFollowUpPriority = 125;

// A new widget tree for `view` and its subviews (a floating reference, as GTK's constructors give).
GtkWidget* render_view(const std::shared_ptr<view::View>& view);

// The widget that holds the drawing of `hosted`, a described view added to a view of this backend; null
// when it has never been.
GtkWidget* hosting_widget(const view::View& hosted);

// Takes `widget` out of its parent the way the parent's kind requires (a window's child, an overlay's
// overlay, a box's or an aspect frame's child ...); nothing for a widget without one. The caller keeps
// its own reference if the widget is to live on.
void remove_from_parent(GtkWidget* widget);

// Drops the rebuilds of hosted view trees still waiting for an idle turn of the main loop: for the owner of
// this code before it goes (the turn would call into it). Main thread only.
void cancel_pending_rebuilds();

// A widget of its own that shows the tree `body` builds, edge to edge, hosted as above; the tree is built
// again and shown whenever one of its views calls notify_changed() or invalidate() is called (a view of
// this backend moves from the old tree to the new one).
class HostingWidget {
  public:
    explicit HostingWidget(std::function<std::shared_ptr<view::View>()> body);
    HostingWidget(const HostingWidget&) = delete;
    HostingWidget& operator=(const HostingWidget&) = delete;
    ~HostingWidget();

    GtkWidget* widget() const { return box_.get(); }
    void invalidate();
    // The tree shown now.
    const std::shared_ptr<view::View>& root() const { return root_; }

  private:
    std::function<std::shared_ptr<view::View>()> body_;
    GObjectRef<GtkWidget> box_;
    std::shared_ptr<view::View> container_;
    std::shared_ptr<view::View> holder_;
    std::shared_ptr<view::View> root_;
    view::ViewHosting hosting_;
    // Cleared when this goes, so that a change heard later rebuilds nothing.
    std::shared_ptr<HostingWidget*> self_;
};

// Hosting views of this backend: a box whose widget name and read-back identifier are the identifier, that
// shows a HostingWidget of the body and owns it until GTK finalizes the box.
class GtkHostingViews final : public view::HostingViews {
  public:
    std::shared_ptr<view::View> make(std::string identifier,
                                     std::function<std::shared_ptr<view::View>()> body) override;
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
    GObjectRef<GtkWidget> widget_;
    view::RecordingCursorStack stack_;
};

// The display's clipboard.
class GtkPasteboard final : public view::Pasteboard {
  public:
    void set_string(const std::string& text) override;
};

// The values of the application bundle's named colours, by name ("#RRGGBB" or "clear"); a named colour
// without a value is left out, so the toolkit's own colour shows. Set at start-up, before the first drawing.
void set_named_colors(std::map<std::string, view::Color> colors);

// Animations: a view's change made with an animation (a path's trim, rotation, opacity and frame; a new
// content of a transition view, which fades in over the old one) is drawn frame by frame on the widget's
// frame clock, at the values the animation's curve gives for the time the animation clock tells, in seconds.
// Unset (the default): the monotonic clock. Tests set their own to look at chosen moments.
void set_animation_clock(std::function<double()> seconds);

// What the drawing of a path shows now (the values an animation has reached).
struct PathPresentation {
    double trim_from = 0;
    double trim_to = 1;
    double rotation_degrees = 0;
    double opacity = 1;
    double width = 0;
    double height = 0;
};
// The values shown by `widget`, the drawing of a path view (or a fixed frame around one); nullopt for any
// other widget.
std::optional<PathPresentation> presented_path(GtkWidget* widget);

// A font resource of the bundle as the font system knows it: its family and weight (CSS numbers, 400
// regular, 500 medium).
struct FontFace {
    std::string family;
    int weight = 400;
};

// The faces of the bundle's font names; a name without one is asked of the font system as a family. Set at
// start-up, before the first drawing.
void set_font_faces(std::map<std::string, FontFace> faces);

// Makes the font files in `folder` (the bundle's own fonts) known to this process's font system; false
// when the folder cannot be read. Call it before the first text is drawn.
bool register_font_folder(const std::filesystem::path& folder);

// Draws `widget` as it is laid out now, at its own size (its top left corner at the texture's); empty when
// it has no size, is in no window or draws nothing.
GObjectRef<GdkTexture> render_texture(GtkWidget* widget);

// Draws `widget` as it is laid out now into a PNG file; false when it has no size or the file cannot be
// written.
bool save_png(GtkWidget* widget, const std::filesystem::path& path);

}  // namespace tavit::platform::gtk
