// What the files of the view renderer share: the keys a rendered widget carries, the state its
// animations keep, and the builders, stylers and updaters of each kind of view.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "WidgetView.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::platform::gtk::renderer {

using view::View;

constexpr const char* kViewKey = "tavit-view";
constexpr const char* kIdentifierKey = "tavit-view-identifier";
constexpr const char* kPlacementKey = "tavit-overlay-placement";
// The popover a view's widget carries (the widget is its parent).
constexpr const char* kPopoverKey = "tavit-popover";
// The platform's default spacing between the views of a stack.
constexpr int kDefaultSpacing = 8;
constexpr const char* kFixedFrameKey = "tavit-fixed-frame";
constexpr const char* kPathAnimatorKey = "tavit-path-animator";
constexpr const char* kCrossFadeKey = "tavit-cross-fade";

// What a widget's style says, in two slots: the look of the view's kind (a text's font and colour, a
// button's fill) and the frame every view has (padding, decoration). Each slot is one provider of the
// widget's own style context (it styles the widget alone, not its children), loaded again when the view
// changes, so that a control whose look changes keeps its widget.
enum class CssSlot { kind, frame };

// Fixed frames: a box of one child whose fixed length along an axis is both what it asks for and what the
// child gets there (a size request alone is only a least size: a label would ask for its whole line and
// stretch the frame). Along the other axis it measures as the child does for that length, so text wraps at
// the frame's width and grows downwards. The child sits centred in what the box is given.
struct FixedFrame {
    std::optional<double> width;
    std::optional<double> height;
};

struct PathAnimator {
    PathPresentation from;
    PathPresentation to;
    PathPresentation shown;
    double start = 0;
    view::Animation animation;
    guint tick = 0;
};

// The contents of a transition on screen: the one coming (on top) and those going, with the fade's timing.
// Each is held with the view it was drawn from for as long as it is on screen: its widgets hold their views
// weakly and draw from them (a path's stroke, a layout report), and a content going is no longer the
// transition's, which may have let go of it before its first frame was drawn.
struct CrossFade {
    GtkWidget* entering = nullptr;
    std::shared_ptr<View> entering_view;
    std::vector<GtkWidget*> leaving;
    std::vector<std::shared_ptr<View>> leaving_views;
    double start = 0;
    view::Animation animation;
    guint tick = 0;
    SourceId idle;
    bool content_changed = false;
    GWeakRef box;

    CrossFade() { g_weak_ref_init(&box, nullptr); }
    CrossFade(const CrossFade&) = delete;
    CrossFade& operator=(const CrossFade&) = delete;
    ~CrossFade() {
        idle.remove();
        g_weak_ref_clear(&box);
    }
};

void bind(GtkWidget* widget, const std::shared_ptr<View>& view);
std::shared_ptr<View> bound(gpointer widget);
std::string px(double points);
std::map<std::string, view::Color>& named_colors();
view::Color resolved(const view::Color& color);
std::string css_color(const view::Color& color);
void apply_css(GtkWidget* widget, const std::string& declarations, CssSlot slot = CssSlot::kind);
std::map<std::string, FontFace>& font_faces();
// A font as the text system is asked for it: its family (empty: none named), the generic family that stands
// in for it (or the system's), its size in pixels and its CSS weight (unset: regular).
struct ResolvedFont {
    std::string family;
    std::string generic;
    double size = 0;
    std::optional<int> weight;
};
ResolvedFont resolve_font(const view::Font& font);
std::string font_css(const view::Font& font);
struct FontDescriptionFree {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;
// The font as a description for the text system: the context's own for what the font leaves open.
FontDescriptionPtr font_description(const view::Font& font, PangoContext* context);
// A decoration's CSS; `over_content`: its stroke is drawn over the widget's children (an outline), not
// under them.
std::string decoration_css(const view::Decoration& decoration, bool over_content = false);
GtkAlign align_of(view::Alignment alignment);
const char* icon_name(const std::string& symbol);
void on_enter(GtkEventControllerMotion*, double, double, gpointer widget);
void on_leave(GtkEventControllerMotion*, gpointer widget);
void on_clicked(GtkButton* button, gpointer);
GtkWidget* tappable(GtkWidget* content);
void offset_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum, int* natural,
                    int* minimum_baseline, int* natural_baseline);
void offset_allocate(GtkWidget* widget, int width, int height, int baseline);
const FixedFrame* fixed_frame_of(GtkWidget* widget);
int ceiled(double points);
int least(GtkWidget* child, GtkOrientation orientation, int for_size);
int frame_child_width(GtkWidget* child, const FixedFrame& frame, int offered);
void fixed_frame_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                         int* natural, int* minimum_baseline, int* natural_baseline);
void fixed_frame_allocate(GtkWidget* widget, int width, int height, int);
void unparent_popover(GtkWidget*, gpointer popover);
void popup_when_mapped(GtkWidget* widget, gpointer popover);
gboolean place_overlay(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation, gpointer);
GtkWidget* render_stack(const view::StackView& stack);
void show_text(GtkWidget* label, const view::TextView& text);
std::string line_spacing(GtkWidget* label, const view::TextView& text);
GtkWidget* render_text(const view::TextView& text);
// A text that is the whole content of a scroll view: drawn by lines, as the scroll view shows them
// (RendererTextLines.cpp). Its padding lies around its lines and scrolls with them.
GtkWidget* render_text_lines(const view::TextView& text);
bool is_text_lines(GtkWidget* widget);
void show_text_lines(GtkWidget* widget, const view::TextView& text);
void pad_text_lines(GtkWidget* widget, const view::Insets& padding);
GtkWidget* render_symbol(const std::string& name, int pixel_size);
GObjectRef<GdkTexture> read_texture(const view::ImageView& image);
GtkWidget* render_image(const view::ImageView& image);
GtkWidget* render_shape(const view::ShapeView& shape);
GtkWidget* render_overlay(const view::OverlayView& overlay);
void show_button(GtkWidget* widget, const view::ButtonView& button);
GtkWidget* render_button(const view::ButtonView& button);
GtkWidget* render_scroll(const view::ScrollView& scroll);
GtkWidget* render_plain(const View& view);
std::function<double()>& animation_clock();
double animation_now();
double bezier(double x1, double y1, double x2, double y2, double t);
double eased(view::Animation::Curve curve, double t);
std::function<void(View&)> widget_observer(GtkWidget* widget, void (*changed)(GtkWidget*, View&));
PathPresentation path_values(const view::PathView& path);
PathPresentation mixed(const PathPresentation& from, const PathPresentation& to, double f);
PathAnimator* path_animator(GtkWidget* area);
void show_path_values(GtkWidget* area, const PathPresentation& values);
gboolean path_tick(GtkWidget* area, GdkFrameClock*, gpointer);
void path_changed(GtkWidget* area, View& changed);
void draw_path(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer);
GtkWidget* render_path(view::PathView& path);
void layered_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum, int* natural,
                     int* minimum_baseline, int* natural_baseline);
void layered_allocate(GtkWidget* widget, int width, int height, int baseline);
CrossFade* cross_fade(GtkWidget* box);
GtkWidget* entering_content(GtkWidget* box);
void end_fade(GtkWidget* box, CrossFade& fade);
gboolean fade_tick(GtkWidget* box, GdkFrameClock*, gpointer);
void leave_focus(GtkWidget* box, GtkWidget* replaced);
void redraw_transition(GtkWidget* box, CrossFade& fade);
void transition_changed(GtkWidget* box, View& changed);
GtkWidget* render_transition(view::TransitionView& transition);
// The widget of a view's own kind; `scrolled` when the view is the whole content of a scroll view.
GtkWidget* content_widget(const std::shared_ptr<View>& view, bool scrolled = false);
// render_view() for the content of a scroll view.
GtkWidget* render_scrolled_content(const std::shared_ptr<View>& view);
void show_frame(GtkWidget* widget, const View& view);
void show_change(GtkWidget* widget, View& changed);

}  // namespace tavit::platform::gtk::renderer
