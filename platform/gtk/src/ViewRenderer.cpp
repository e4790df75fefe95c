/*
 * Turns a view tree into GTK widgets and, beside that, serves cursors, the clipboard, fonts,
 * colours and snapshots. render_view and render_scrolled_content both enter render_any, which
 * takes the bare widget from content_widget, binds it to its view, dresses it with show_frame, and
 * then may put wrappers round it, so the widget returned is not always the one bound. A later
 * change of a button, text or image comes back through show_change, which updates the bound widget
 * in place. Identifiers and popovers travel as object data on the widgets, where
 * rendered_identifier and show_change find them.
 */
#include "tavit/gtk/ViewRenderer.h"

#include <fontconfig/fontconfig.h>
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

#include "Renderer.h"
#include "WidgetView.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/text/Codec.h"

namespace tavit::platform::gtk::renderer {

// The first matching type wins, so a view that already stands for a widget is never drawn again.
// `scrolled` matters to text alone: it picks the text-lines widget, which show_frame and
// show_change later recognise with is_text_lines.
GtkWidget* content_widget(const std::shared_ptr<View>& view, bool scrolled) {
    if (GtkWidget* hosted = widget_of(*view)) {
        // Moving from the tree it was rendered into before; the view keeps it alive meanwhile.
        remove_from_parent(hosted);
        // Handed back without a parent, because GTK refuses to place a widget that still has one.
        return hosted;
    }
    if (const auto* stack = dynamic_cast<const view::StackView*>(view.get())) {
        return render_stack(*stack);
    }
    if (const auto* text = dynamic_cast<const view::TextView*>(view.get())) {
        return scrolled ? render_text_lines(*text) : render_text(*text);
    }
    if (const auto* image = dynamic_cast<const view::ImageView*>(view.get())) {
        return render_image(*image);
    }
    if (const auto* shape = dynamic_cast<const view::ShapeView*>(view.get())) {
        return render_shape(*shape);
    }
    if (const auto* overlay = dynamic_cast<const view::OverlayView*>(view.get())) {
        return render_overlay(*overlay);
    }
    if (const auto* button = dynamic_cast<const view::ButtonView*>(view.get())) {
        return render_button(*button);
    }
    if (const auto* scroll = dynamic_cast<const view::ScrollView*>(view.get())) {
        return render_scroll(*scroll);
    }
    if (auto* transition = dynamic_cast<view::TransitionView*>(view.get())) {
        return render_transition(*transition);
    }
    if (auto* path = dynamic_cast<view::PathView*>(view.get())) {
        return render_path(*path);
    }
    // A view of none of the kinds above still gets a widget, so callers need no null check for an
    // unknown kind.
    return render_plain(*view);
}

// The frame every view has, on its widget: padding, decoration, clipping shape and opacity.
void show_frame(GtkWidget* widget, const View& view) {
    // Collects the CSS of one slot. CSS wants top, right, bottom, left, so trailing is written
    // second and leading last: insets of top 1, leading 2, bottom 3, trailing 4 come out in the
    // order 1, 4, 3, 2.
    std::string css;
    const view::Insets& padding = view.padding();
    // Text lines take their padding through their own call; giving it in the CSS as well would pad
    // them twice.
    if (is_text_lines(widget)) {
        pad_text_lines(widget, padding);
    } else if (padding != view::Insets{}) {
        css.append("padding: ").append(px(padding.top)).append(" ").append(px(padding.trailing));
        css.append(" ").append(px(padding.bottom)).append(" ").append(px(padding.leading)).append(";");
    }
    // A scroll view's stroke lies over what it scrolls, in place whatever the scroll position.
    css.append(decoration_css(view.decoration(), dynamic_cast<const view::ScrollView*>(&view) != nullptr));
    // Appended after the decoration, since of two declarations of one property in a block the
    // later one wins.
    if (view.clips_to_circle()) {
        css.append("border-radius: 50%;");
    }
    // Called even when the text is empty: show_frame also runs on widgets that had a frame before,
    // and padding or decoration may have gone since.
    apply_css(widget, css, CssSlot::frame);
    // The widget's present opacity is tested too, so that a fade can end: with the view back at 1
    // and the widget still at 0.4, the second test holds and 1 is set. With both at 1 the call is
    // skipped.
    if (view.opacity() < 1 || gtk_widget_get_opacity(widget) < 1) {
        gtk_widget_set_opacity(widget, std::clamp(view.opacity(), 0.0, 1.0));
    }
}

// A control whose look changed (a button's colours or title, a text's colour, a picture's popover):
// shown on the widget it has.
void show_change(GtkWidget* widget, View& changed) {
    // An image has no branch here: for it, a change reaches the popover and the frame below.
    if (const auto* button = dynamic_cast<const view::ButtonView*>(&changed)) {
        show_button(widget, *button);
    } else if (const auto* text = dynamic_cast<const view::TextView*>(&changed)) {
        if (is_text_lines(widget)) {
            show_text_lines(widget, *text);
        } else {
            show_text(widget, *text);
        }
    }
    // render_any stored this pointer. A popover cannot open over an unmapped widget, so a request
    // made before then is left to the "map" handler that render_any connects.
    if (auto* popover = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), kPopoverKey))) {
        if (!changed.popover_shown()) {
            gtk_popover_popdown(GTK_POPOVER(popover));
        } else if (gtk_widget_get_mapped(widget)) {
            gtk_popover_popup(GTK_POPOVER(popover));
        }
    }
    show_frame(widget, changed);
}

}  // namespace tavit::platform::gtk::renderer

namespace tavit::platform::gtk {

using namespace renderer;

// Null when the view had no identifier. The string belongs to the widget and is freed with it, so
// a caller that needs it longer must copy it.
const char* rendered_identifier(GtkWidget* widget) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kIdentifierKey));
}

// Detaches a child from whatever holds it, or does nothing when it has no parent. Containers keep
// their own record of their child, so each kind must be asked through its own call; a bare
// unparent would leave that record behind. The parent's reference goes with the removal, so the
// caller needs one of its own if the child is to live on.
void remove_from_parent(GtkWidget* child) {
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (parent == nullptr) {
        return;
    }
    if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) != child) {
        // An overlay holds its main child and its overlays apart, and each needs a different call;
        // comparing with the main child tells them apart.
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), child);
    } else if (GTK_IS_OVERLAY(parent)) {
        gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
    } else if (GTK_IS_BOX(parent)) {
        // The fixed-size and offset wrappers of render_any come here too: they have another layout
        // manager but are still boxes.
        gtk_box_remove(GTK_BOX(parent), child);
    } else if (GTK_IS_PANED(parent) && gtk_paned_get_end_child(GTK_PANED(parent)) == child) {
        gtk_paned_set_end_child(GTK_PANED(parent), nullptr);
    } else if (GTK_IS_PANED(parent)) {
        gtk_paned_set_start_child(GTK_PANED(parent), nullptr);
    } else if (GTK_IS_ASPECT_FRAME(parent)) {
        gtk_aspect_frame_set_child(GTK_ASPECT_FRAME(parent), nullptr);
    } else if (GTK_IS_POPOVER(parent)) {
        gtk_popover_set_child(GTK_POPOVER(parent), nullptr);
    } else if (GTK_IS_SCROLLED_WINDOW(parent)) {
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
    } else if (GTK_IS_VIEWPORT(parent)) {
        // A scrolled window puts a viewport round a child that cannot scroll by itself, so such a
        // child has the viewport as its parent.
        gtk_viewport_set_child(GTK_VIEWPORT(parent), nullptr);
    } else {
        // For children placed with gtk_widget_set_parent, whose parent has no call of its own for
        // removing them.
        gtk_widget_unparent(child);
    }
}

namespace {

GtkWidget* render_any(const std::shared_ptr<View>& view, bool scrolled);

}  // namespace

GtkWidget* render_view(const std::shared_ptr<View>& view) {
    return render_any(view, false);
}

GtkWidget* renderer::render_scrolled_content(const std::shared_ptr<View>& view) {
    return render_any(view, true);
}

namespace {

// Works from the inside out: bare widget, look and size, tap button, fixed frame, offset wrapper.
// From the tap button on, `widget` is the outermost layer so far, and each new layer copies its
// expansion and alignment, so the order of the steps matters.
GtkWidget* render_any(const std::shared_ptr<View>& view, bool scrolled) {
    GtkWidget* widget = content_widget(view, scrolled);
    // A view that stands for an existing widget leaves that widget's name and identifier as they
    // are.
    if (widget_of(*view) == nullptr) {
        gtk_widget_set_name(
            widget, view->identifier().empty() ? view->class_name().c_str() : view->identifier().c_str());
        if (!view->identifier().empty()) {
            g_object_set_data_full(G_OBJECT(widget), kIdentifierKey, g_strdup(view->identifier().c_str()),
                                   g_free);
        }
    }
    // Binds the inner widget, before any wrapper exists, so frames and changes concern the view's
    // own widget.
    bind(widget, view);

    show_frame(widget, *view);
    // A border radius shapes the widget's own background but does not cut its children; hiding the
    // overflow does.
    if (view->clips_to_circle() || view->clips_to_bounds()) {
        gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
    }
    // A control's change of look is shown on its own widget: drawing it anew would take the widget that
    // holds the pointer (its hover, its press) away from under it.
    if (widget_of(*view) == nullptr && (dynamic_cast<const view::ButtonView*>(view.get()) != nullptr ||
                                        dynamic_cast<const view::TextView*>(view.get()) != nullptr ||
                                        dynamic_cast<const view::ImageView*>(view.get()) != nullptr)) {
        view->set_change_observer(widget_observer(widget, show_change));
    }

    // GTK reads -1 as "no request", so a minimum of zero or less leaves that axis free. Fractions
    // are cut off: a minimum of 40.9 by 0 asks for 40 by -1.
    const int width = view->min_size().width > 0 ? static_cast<int>(view->min_size().width) : -1;
    const int height = view->min_size().height > 0 ? static_cast<int>(view->min_size().height) : -1;
    if (width >= 0 || height >= 0) {
        gtk_widget_set_size_request(widget, width, height);
    }
    // A fixed length never grows, whatever its content would take: expansion stops here.
    if (view->fills_width()) {
        gtk_widget_set_hexpand(widget, TRUE);
        gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
    } else if (view->fixed_width()) {
        // Setting FALSE differs from leaving the flag unset: an unset widget takes over its
        // children's wish to expand. A view that neither fills nor is fixed keeps what its content
        // set.
        gtk_widget_set_hexpand(widget, FALSE);
        gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    }
    if (view->fills_height()) {
        gtk_widget_set_vexpand(widget, TRUE);
        gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
    } else if (view->fixed_height()) {
        gtk_widget_set_vexpand(widget, FALSE);
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    }

    if (view->has_hover_handler()) {
        GtkEventController* motion = gtk_event_controller_motion_new();
        // The widget owns its controller, which so lives no longer than the widget.
        SignalConnection::connect_for_instance_life(motion, "enter", G_CALLBACK(on_enter), widget);
        SignalConnection::connect_for_instance_life(motion, "leave", G_CALLBACK(on_leave), widget);
        gtk_widget_add_controller(widget, motion);
    }
    if (view->popover()) {
        GtkWidget* popover = gtk_popover_new();
        // Without autohide a click elsewhere does not close it, so it follows the view's
        // popover_shown.
        gtk_popover_set_autohide(GTK_POPOVER(popover), FALSE);
        gtk_popover_set_child(GTK_POPOVER(popover), render_view(view->popover()));
        // Parented by hand, so no container will let it go: it has to be unparented when the
        // widget is destroyed.
        gtk_widget_set_parent(popover, widget);
        // The popover is the widget's child until the widget is destroyed.
        SignalConnection::connect_for_instance_life(widget, "destroy", G_CALLBACK(unparent_popover), popover);
        g_object_set_data(G_OBJECT(widget), kPopoverKey, popover);
        if (view->popover_shown() && gtk_widget_get_mapped(widget)) {
            gtk_popover_popup(GTK_POPOVER(popover));
        }
        SignalConnection::connect_for_instance_life(widget, "map", G_CALLBACK(popup_when_mapped), popover);
    }

    // Anything else that is tapped (a text link, a row) is the content of a button without chrome: it takes
    // the keyboard focus and is pressed and clicked as the toolkit's buttons are.
    if (view->has_tap_handler() && !GTK_IS_BUTTON(widget)) {
        // A button widget is left out because it already handles its own clicks. Hover handlers
        // and popover stay on the inner widget.
        widget = tappable(widget);
    }

    if (view->fixed_width() || view->fixed_height()) {
        GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // The layout callbacks are plain functions without user data, so the lengths travel on the
        // frame itself.
        attach(frame, kFixedFrameKey,
               std::make_unique<FixedFrame>(FixedFrame{view->fixed_width(), view->fixed_height()}));
        gtk_widget_set_layout_manager(
            frame, gtk_custom_layout_new(nullptr, fixed_frame_measure, fixed_frame_allocate));
        // The frame takes over the widget's place in the parent, so these four are copied before
        // the widget is set to fill; the other way round, a fixed width would lose its centring
        // and the frame would fill.
        gtk_widget_set_hexpand(frame, gtk_widget_get_hexpand(widget));
        gtk_widget_set_vexpand(frame, gtk_widget_get_vexpand(widget));
        gtk_widget_set_halign(frame, gtk_widget_get_halign(widget));
        gtk_widget_set_valign(frame, gtk_widget_get_valign(widget));
        // The frame places the widget; the widget fills what it is given.
        gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
        gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
        gtk_box_append(GTK_BOX(frame), widget);
        widget = frame;
    }

    // Outermost of the layers, so that a fixed frame is moved together with its content.
    if (view->offset() != view::Size{}) {
        GtkWidget* wrapper = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_layout_manager(wrapper,
                                      gtk_custom_layout_new(nullptr, offset_measure, offset_allocate));
        gtk_widget_set_hexpand(wrapper, gtk_widget_get_hexpand(widget));
        gtk_widget_set_vexpand(wrapper, gtk_widget_get_vexpand(widget));
        gtk_widget_set_halign(wrapper, gtk_widget_get_halign(widget));
        gtk_widget_set_valign(wrapper, gtk_widget_get_valign(widget));
        gtk_box_append(GTK_BOX(wrapper), widget);
        return wrapper;
    }
    return widget;
}

}  // namespace

// --- Cursor stack, pasteboard, snapshots ---------------------------------------------------------

GtkCursorStack::GtkCursorStack(GtkWidget* widget) : widget_(GObjectRef<GtkWidget>::retain(widget)) {}

GtkCursorStack::~GtkCursorStack() = default;

void GtkCursorStack::push(view::Cursor cursor) {
    stack_.push(cursor);
    apply();
}

void GtkCursorStack::pop() {
    stack_.pop();
    apply();
}

// Shows the top of the stack. A top other than the pointing hand, or an empty stack, clears the
// name, and the widget then uses its parent's cursor. Push the hand, then another cursor, and the
// hand disappears; pop once and it is back.
void GtkCursorStack::apply() {
    const bool hand = !stack_.stack().empty() && stack_.stack().back() == view::Cursor::pointingHand;
    gtk_widget_set_cursor_from_name(widget_.get(), hand ? "pointer" : nullptr);
}

// Without a default display the text is dropped silently.
void GtkPasteboard::set_string(const std::string& text) {
    if (GdkDisplay* display = gdk_display_get_default()) {
        // The toolkit's text call ends the text at its first NUL and escapes what is not UTF-8: the text goes
        // as the text lines show it, whole.
        gdk_clipboard_set_text(gdk_display_get_clipboard(display), text::utf8_shown(text).c_str());
    }
}

void set_animation_clock(std::function<double()> seconds) {
    animation_clock() = std::move(seconds);
}

// Accepts a path's own widget or one wrapper round it, such as a fixed frame: when the widget has
// no animator, its first child is tried, one level down. Empty when neither has one.
std::optional<PathPresentation> presented_path(GtkWidget* widget) {
    if (path_animator(widget) == nullptr && gtk_widget_get_first_child(widget) != nullptr) {
        widget = gtk_widget_get_first_child(widget);
    }
    if (const PathAnimator* animator = path_animator(widget)) {
        return animator->shown;
    }
    return std::nullopt;
}

// Replaces the whole table; faces set earlier are not merged in.
void set_font_faces(std::map<std::string, FontFace> faces) {
    font_faces() = std::move(faces);
}

bool register_font_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // The overload with an error code makes a missing or unreadable folder yield false instead of
    // throwing.
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    FcConfig* config = FcConfigGetCurrent();
    // Adds the fonts to this process's configuration alone, not to the user's installed fonts. The
    // cast is needed because fontconfig's strings are of unsigned bytes.
    return FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str())) == FcTrue;
}

void set_named_colors(std::map<std::string, view::Color> colors) {
    named_colors() = std::move(colors);
}

std::shared_ptr<view::View> GtkHostingViews::make(std::string identifier,
                                                  std::function<std::shared_ptr<view::View>()> body) {
    auto hosting = std::make_unique<HostingWidget>(std::move(body));
    // The hosted content takes the height it asks for, not what its container offers.
    gtk_widget_set_vexpand(hosting->widget(), FALSE);
    // A second box is needed to own the hosting: the hosting holds a reference to its own box, so
    // attaching it there would make a cycle, and neither would ever be freed.
    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(outer, identifier.c_str());
    g_object_set_data_full(G_OBJECT(outer), kIdentifierKey, g_strdup(identifier.c_str()), g_free);
    gtk_widget_set_hexpand(outer, TRUE);
    gtk_widget_set_vexpand(outer, FALSE);
    // Must come before the hosting is moved into the outer box's data, after which this pointer is
    // empty.
    gtk_box_append(GTK_BOX(outer), hosting->widget());
    // The widget owns what it shows: it goes when the widget is finalized.
    attach(outer, "tavit-hosting-widget", std::move(hosting));
    auto view = view_of_widget(outer, "NSHostingView");
    view->set_identifier(std::move(identifier));
    return view;
}

// Draws the widget as it stands into a texture of its current size. The result is empty when the
// widget has no size yet, lies in no window, or draws nothing.
GObjectRef<GdkTexture> render_texture(GtkWidget* widget) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    if (width <= 0 || height <= 0 || !native) {
        return {};
    }
    GskRenderNode* node = nullptr;
    {
        const auto paintable = GObjectRef<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
        // Consumes the snapshot and hands over a node, null when nothing was drawn; the node is
        // released below once the texture exists.
        node = gtk_snapshot_free_to_node(snapshot);
    }
    if (!node) {
        return {};
    }
    graphene_rect_t bounds;
    // Fixes the texture to the widget's size; without bounds it would take the extent of what was
    // drawn, which can be smaller or larger.
    graphene_rect_init(&bounds, 0.f, 0.f, static_cast<float>(width), static_cast<float>(height));
    auto texture = GObjectRef<GdkTexture>::adopt(
        gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &bounds));
    gsk_render_node_unref(node);
    return texture;
}

// False both when there is nothing to draw and when the file cannot be written.
bool save_png(GtkWidget* widget, const std::filesystem::path& path) {
    const auto texture = render_texture(widget);
    return texture && gdk_texture_save_to_png(texture.get(), path.c_str());
}

}  // namespace tavit::platform::gtk
