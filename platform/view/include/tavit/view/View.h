// A view of the toolkit-neutral view tree: a class name (and the classes it derives from, so that a
// lookup can test a view by kind), a frame in its superview's coordinates, an identifier, and its
// subviews in order. A backend builds the tree from the toolkit's own widgets and may attach the widget
// each view stands for, so that a caller can later put its own content into a found view.
//
// A tree can also describe views to be shown: layout hints (padding, a fixed frame, a minimum size, filling
// the offered space, an offset, a decoration, a circular clip) that a renderer honours, a popover attached
// to the view, and input handlers (tap, hover) that the renderer, or a test, drives through tap() and
// hover(). Controls.h has the kinds of views built that way.
//
// Views are shared: a found view lives as long as someone holds it. A tree is touched on the main thread
// only, as every toolkit requires.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::platform::view {

// Class names of the platform's views that lookups test by kind.
inline constexpr std::string_view kViewClass = "NSView";
inline constexpr std::string_view kStackViewClass = "NSStackView";
inline constexpr std::string_view kSplitViewClass = "NSSplitView";

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// Space around a view's content, per edge, in points.
struct Insets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static constexpr Insets all(double points) { return {points, points, points, points}; }
    friend bool operator==(const Insets&, const Insets&) = default;
};

// A colour: a named colour of the bundle's asset catalogue, or one of two kinds of names that need no
// catalogue: "clear" (fully transparent) and "#RRGGBB", an opaque sRGB value in hexadecimal.
// The empty name is the toolkit's own colour for the element (the text colour of a label).
struct Color {
    std::string name;

    static Color clear() { return Color{"clear"}; }
    bool is_clear() const { return name == "clear"; }
    // Opaque sRGB from 0-255 components (each clamped).
    static Color srgb(int red, int green, int blue);
    // The opaque sRGB grey whose red, green and blue are all `level` / 255.
    static Color grey(int level) { return srgb(level, level, level); }
    // The "#RRGGBB" value, if the colour is one.
    struct Rgb {
        int red = 0;
        int green = 0;
        int blue = 0;
        friend bool operator==(const Rgb&, const Rgb&) = default;
    };
    std::optional<Rgb> rgb() const;

    friend bool operator==(const Color&, const Color&) = default;
};

// The fill and outline drawn behind a view's content and padding, along a rounded rectangle (a capsule:
// radius half the height). Nothing is drawn in the clear colour or at border width 0. With a gradient end
// the fill is a vertical linear gradient: `fill` at the top, `gradient_end` at the bottom.
struct Decoration {
    Color fill = Color::clear();
    Color border = Color::clear();
    double border_width = 0;
    double corner_radius = 0;
    bool capsule = false;
    Color gradient_end = Color::clear();
    friend bool operator==(const Decoration&, const Decoration&) = default;
};

// How a renderer shows a change of a view's drawn values (opacity, a path's trim and rotation, a frame):
// moved from the old values to the new ones over `duration` seconds along `curve`. A view without one
// shows a change at once.
struct Animation {
    enum class Curve { linear, easeIn, easeOut, easeInOut };
    Curve curve = Curve::linear;
    double duration = 0;

    friend bool operator==(const Animation&, const Animation&) = default;
};

// How a view comes on screen and goes from it when its superview's content changes: at once, or fading.
enum class Transition { identity, opacity };

class View;

// A layout rule between two views' edges or sizes, as the toolkit's layout engine takes it: `item`'s
// `attribute` relates to `to_item`'s `to_attribute` (or to nothing, for a fixed size) plus `constant`.
// A rule is held by the common superview and ends when either view leaves it.
struct LayoutConstraint {
    enum class Attribute { top, bottom, leading, trailing, left, right, width, height, centerX, centerY };
    enum class Relation { equal, greater_than_or_equal, less_than_or_equal };

    const View* item = nullptr;
    Attribute attribute = Attribute::top;
    Relation relation = Relation::equal;
    const View* to_item = nullptr;
    Attribute to_attribute = Attribute::top;
    double constant = 0;

    friend bool operator==(const LayoutConstraint&, const LayoutConstraint&) = default;
};

struct Window;

class View : public std::enable_shared_from_this<View> {
  public:
    // `superclasses`: the classes the view's class derives from, nearest first.
    explicit View(std::string class_name, std::vector<std::string> superclasses = {});
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    virtual ~View() = default;

    const std::string& class_name() const { return class_name_; }
    const std::vector<std::string>& superclasses() const { return superclasses_; }
    // True when the view's class is `kind` or derives from it.
    bool is_kind_of(std::string_view kind) const;

    const Rect& frame() const { return frame_; }
    void set_frame(const Rect& frame) { frame_ = frame; }
    const std::string& identifier() const { return identifier_; }
    void set_identifier(std::string identifier) { identifier_ = std::move(identifier); }

    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Appends `view`; it must not have a superview yet.
    void add_subview(std::shared_ptr<View> view);
    // Puts `view` at `index` among the subviews (at the end when `index` is past it); it must not have a
    // superview yet. A stack view's subviews are its arranged subviews, laid out in this order.
    void insert_subview(std::shared_ptr<View> view, std::size_t index);
    // Takes the view out of its superview, with the superview's constraints that name it; nothing happens
    // for a view without one.
    void remove_from_superview();

    // Whether the toolkit derives the view's layout from its autoresizing mask; views laid out by
    // constraints only switch this off.
    bool translates_autoresizing_mask() const { return translates_autoresizing_mask_; }
    void set_translates_autoresizing_mask(bool on) { translates_autoresizing_mask_ = on; }

    // Constraints held by this view, between itself and its subviews.
    const std::vector<LayoutConstraint>& constraints() const { return constraints_; }
    void add_constraint(const LayoutConstraint& constraint) { add_constraints({constraint}); }
    // Activates a group of rules at once, as the layout engine takes them in one pass.
    void add_constraints(const std::vector<LayoutConstraint>& constraints);

    // Null for the root of a tree; the superview outlives nothing it does not hold.
    View* superview() const { return superview_; }

    // The toolkit object this view stands for, kept alive while the view lives; null for a view that no
    // toolkit object backs (the fake backend's).
    void* native_handle() const { return native_.get(); }
    void set_native(std::shared_ptr<void> native) { native_ = std::move(native); }

    // The window whose content tree holds this view; null for a view in none.
    std::shared_ptr<Window> window() const;
    // Marks `window` as the window of a root view (a window's content view); a backend calls it.
    void set_window(std::weak_ptr<Window> window) { window_ = std::move(window); }
    // Makes this view its window's first responder, the view that takes the keyboard; false when the view
    // is in no window. A toolkit backend moves the toolkit's focus too.
    virtual bool become_first_responder();

    // Layout hints for a renderer.
    const Insets& padding() const { return padding_; }
    void set_padding(const Insets& padding) { padding_ = padding; }
    // A width the view keeps whatever its content; unset: the content decides.
    const std::optional<double>& fixed_width() const { return fixed_width_; }
    void set_fixed_width(std::optional<double> width) { fixed_width_ = width; }
    // A height the view keeps whatever its content; unset: the content decides.
    const std::optional<double>& fixed_height() const { return fixed_height_; }
    void set_fixed_height(std::optional<double> height) { fixed_height_ = height; }
    // Both at once: a frame of this size, the content centred in it.
    void set_fixed_size(const Size& size) {
        fixed_width_ = size.width;
        fixed_height_ = size.height;
    }
    // The least size the view takes; it may grow beyond it, its content centred.
    const Size& min_size() const { return min_size_; }
    void set_min_size(const Size& size) { min_size_ = size; }
    // Width divided by height that the view keeps: it takes the largest such size that fits in its
    // superview, centred, and leaves the rest undrawn. Unset: any proportions.
    const std::optional<double>& aspect_ratio() const { return aspect_ratio_; }
    void set_aspect_ratio(std::optional<double> ratio) { aspect_ratio_ = ratio; }
    // Whether the view takes all the width (height) its superview offers rather than its content's.
    bool fills_width() const { return fills_width_; }
    bool fills_height() const { return fills_height_; }
    void set_fills(bool width, bool height) {
        fills_width_ = width;
        fills_height_ = height;
    }
    // Drawn this far from where layout put it (positive width towards the trailing side, positive height
    // downwards), without moving anything else.
    const Size& offset() const { return offset_; }
    void set_offset(const Size& offset) { offset_ = offset; }
    // What is drawn under the view's content and padding; by default nothing.
    const Decoration& decoration() const { return decoration_; }
    void set_decoration(Decoration decoration) { decoration_ = std::move(decoration); }
    // Clips the view and its background to the circle (ellipse) inscribed in its frame.
    bool clips_to_circle() const { return clips_to_circle_; }
    void set_clips_to_circle(bool clips) { clips_to_circle_ = clips; }
    // Clips what the view's content draws outside its frame (moved by an offset, say). The frame still
    // takes the room its content needs at least.
    bool clips_to_bounds() const { return clips_to_bounds_; }
    void set_clips_to_bounds(bool clips) { clips_to_bounds_ = clips; }

    // Drawn at this opacity (0 transparent, 1 opaque) with its subviews.
    double opacity() const { return opacity_; }
    void set_opacity(double opacity) { opacity_ = opacity; }
    // How the values set before the next notify_changed() are shown; unset: at once.
    const std::optional<Animation>& animation() const { return animation_; }
    void set_animation(std::optional<Animation> animation) { animation_ = animation; }
    Transition transition() const { return transition_; }
    // What assistive technology reads for the view; empty: its text, if it has one.
    const std::string& accessibility_label() const { return accessibility_label_; }
    void set_accessibility_label(std::string label) { accessibility_label_ = std::move(label); }
    void set_transition(Transition transition) { transition_ = transition; }

    // A view shown in a popover attached to this view's bounds while `popover_shown()`; the owner flips
    // the state (from a hover handler, say) and calls notify_changed().
    const std::shared_ptr<View>& popover() const { return popover_; }
    bool popover_shown() const { return popover_shown_; }
    void set_popover(std::shared_ptr<View> content, bool shown) {
        popover_ = std::move(content);
        popover_shown_ = shown;
    }

    // Input. A disabled view ignores taps; hover is reported whatever the state, as the toolkits do.
    bool is_enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    void set_tap_handler(std::function<void()> handler) { on_tap_ = std::move(handler); }
    void set_hover_handler(std::function<void(bool inside)> handler) { on_hover_ = std::move(handler); }
    bool has_tap_handler() const { return static_cast<bool>(on_tap_); }
    bool has_hover_handler() const { return static_cast<bool>(on_hover_); }
    // What the renderer calls on a tap (a click released inside the view) and when the pointer enters or
    // leaves it. A repeated report of the same hover state is dropped, so enter and leave alternate.
    void tap();
    void hover(bool inside);
    bool is_hovered() const { return hovered_; }

    // Geometry as the renderer laid it out. The handler hears the view's frame each time the renderer
    // places the view with a frame other than the last one it reported (the first report is the view's
    // coming on screen).
    void set_layout_handler(std::function<void(View& laid_out)> handler) { on_layout_ = std::move(handler); }
    // What the renderer calls after layout; a frame equal to the last one reported is not reported again.
    void did_layout(const Rect& frame);
    // Names this view's coordinate space, so that views inside it can measure themselves in it.
    const std::string& coordinate_space() const { return coordinate_space_; }
    void set_coordinate_space(std::string name) { coordinate_space_ = std::move(name); }
    // The view's frame in the coordinate space of the nearest view up the tree (itself excluded) named
    // `space`; in its root's coordinates when none is.
    Rect frame_in(std::string_view space) const;

    // Redrawing: a view whose description changed calls notify_changed(), and the nearest observer from
    // the view up to its root hears of it.
    void set_change_observer(std::function<void(View& changed)> observer) {
        on_change_ = std::move(observer);
    }
    void notify_changed();

    // "<NSStackView: 0x55d0c8a4f2a0; frame = {{0, 0}, {1280, 720}}>", the view's identity for logs.
    std::string description() const;

  protected:
    // What a toolkit backend does when the tree changes under one of its views: show `subview` inside
    // this view, or take it out again. The tree itself has changed already / not yet.
    virtual void did_add_subview(View& subview) { (void)subview; }
    virtual void will_remove_subview(View& subview) { (void)subview; }
    // ... and place its subviews again when the rules it holds have grown.
    virtual void did_add_constraints() {}

  private:
    std::string class_name_;
    std::vector<std::string> superclasses_;
    Rect frame_;
    std::string identifier_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
    bool translates_autoresizing_mask_ = true;
    std::vector<LayoutConstraint> constraints_;
    std::shared_ptr<void> native_;
    Insets padding_;
    std::optional<double> fixed_width_;
    std::optional<double> fixed_height_;
    Size min_size_;
    std::optional<double> aspect_ratio_;
    std::weak_ptr<Window> window_;
    bool fills_width_ = false;
    bool fills_height_ = false;
    Size offset_;
    Decoration decoration_;
    bool clips_to_circle_ = false;
    double opacity_ = 1;
    std::optional<Animation> animation_;
    Transition transition_ = Transition::identity;
    std::string accessibility_label_;
    bool clips_to_bounds_ = false;
    std::shared_ptr<View> popover_;
    bool popover_shown_ = false;
    bool enabled_ = true;
    bool hovered_ = false;
    std::function<void()> on_tap_;
    std::function<void(bool)> on_hover_;
    std::function<void(View&)> on_change_;
    std::function<void(View&)> on_layout_;
    std::optional<Rect> reported_frame_;
    std::string coordinate_space_;
};

// Whether `a` and `b` are one view: the same object, or two readings of the same toolkit object (a backend
// may read its tree afresh each time it is asked for it).
bool is_same_view(const View& a, const View& b);

// A view with its subviews, for building trees by hand (tests, the fake backend).
std::shared_ptr<View> make_view(std::string class_name, std::vector<std::shared_ptr<View>> subviews = {},
                                std::vector<std::string> superclasses = {});

// The descriptions of `views`, one per line inside parentheses, as a list of views prints for logs:
// "(\n    \"<A: 0x...; frame = ...>\",\n    \"<B: ...>\"\n)"; "()" for none.
std::string describe(const std::vector<std::shared_ptr<View>>& views);

// Depth first and in pre-order from `root` itself: the first view for which `matches` is true, else null.
std::shared_ptr<View> find_first(const std::shared_ptr<View>& root,
                                 const std::function<bool(const View&)>& matches);

}  // namespace tavit::platform::view
