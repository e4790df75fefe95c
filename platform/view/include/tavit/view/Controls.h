// The kinds of views that describe what to show: stacks, texts with a font and a colour, and push buttons
// with a fill, a border and a progress state. They are plain descriptions: their owner sets the fields
// and calls notify_changed(), and a renderer draws them and reports taps and hover back through View.
// Colours and fonts are named, as resources of the application's bundle that the renderer looks up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/view/View.h"

namespace tavit::platform::view {

inline constexpr std::string_view kTextClass = "NSTextField";
inline constexpr std::string_view kButtonClass = "NSButton";
inline constexpr std::string_view kImageClass = "NSImageView";
inline constexpr std::string_view kScrollViewClass = "NSScrollView";
inline constexpr std::string_view kPathClass = "TavitPathView";

enum class FontWeight { regular, medium, semibold, bold, heavy };

// A font resource of the bundle, by name, at a size in points; or the system's font (the name
// kSystemFontName) at a weight. `monospaced` asks for a fixed-width face: the system's monospaced design, or,
// where a named face is absent, the system's monospace face in its place.
struct Font {
    static constexpr const char* kSystemFontName = ".SystemFont";
    // The body text style's size, and the title style's.
    static constexpr double kBodySize = 13;
    static constexpr double kTitleSize = 22;

    std::string name;
    double size = 0;
    FontWeight weight = FontWeight::regular;
    bool monospaced = false;

    static Font system(double size, FontWeight weight = FontWeight::regular, bool monospaced = false) {
        return Font{kSystemFontName, size, weight, monospaced};
    }
    bool is_system() const { return name == kSystemFontName; }
    friend bool operator==(const Font&, const Font&) = default;
};

enum class Axis { vertical, horizontal };
enum class Alignment { leading, center, trailing };

// Subviews one after another along an axis, aligned across it.
class StackView : public View {
  public:
    explicit StackView(Axis axis, Alignment alignment = Alignment::center,
                       std::optional<double> spacing = std::nullopt);

    Axis axis() const { return axis_; }
    Alignment alignment() const { return alignment_; }
    // Points between subviews; unset: the platform's default spacing.
    const std::optional<double>& spacing() const { return spacing_; }

  private:
    Axis axis_;
    Alignment alignment_;
    std::optional<double> spacing_;
};

// An empty view that takes the room a stack along `axis` has left, shared with the other flexible views of
// the stack, but never less than `min_length` points.
std::shared_ptr<View> flexible_space(Axis axis, double min_length = 0);

// A filled rectangle of a fixed size, optionally rotated about its centre (a divider, a tooltip's arrow).
class ShapeView : public View {
  public:
    ShapeView(Size size, Color fill, double rotation_degrees = 0);

    const Size& size() const { return size_; }
    const Color& fill() const { return fill_; }
    double rotation_degrees() const { return rotation_degrees_; }

  private:
    Size size_;
    Color fill_;
    double rotation_degrees_;
};

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

// How a path's outline is drawn.
struct Stroke {
    Color color;
    double width = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miter_limit = 10;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// An outline stroked along a path in the view's frame (give it a fixed size): the circle (ellipse)
// inscribed in the frame, starting at its trailing point and running clockwise as seen on screen, or an
// open polyline through points in the view's own coordinates (origin top leading, y downwards). Only the
// part from `trim_from` to `trim_to` of the path's length, as fractions from 0 to 1, is drawn, and the
// drawing is turned clockwise by `rotation_degrees` about the frame's centre.
class PathView : public View {
  public:
    enum class Shape { circle, polyline };

    PathView(Shape shape, std::vector<Point> points, Stroke stroke);
    static std::shared_ptr<PathView> circle(Stroke stroke) {
        return std::make_shared<PathView>(Shape::circle, std::vector<Point>{}, std::move(stroke));
    }
    static std::shared_ptr<PathView> polyline(std::vector<Point> points, Stroke stroke) {
        return std::make_shared<PathView>(Shape::polyline, std::move(points), std::move(stroke));
    }

    Shape shape() const { return shape_; }
    const std::vector<Point>& points() const { return points_; }
    const Stroke& stroke() const { return stroke_; }
    double trim_from() const { return trim_from_; }
    double trim_to() const { return trim_to_; }
    void set_trim(double from, double to) {
        trim_from_ = from;
        trim_to_ = to;
    }
    double rotation_degrees() const { return rotation_degrees_; }
    void set_rotation_degrees(double degrees) { rotation_degrees_ = degrees; }

  private:
    Shape shape_;
    std::vector<Point> points_;
    Stroke stroke_;
    double trim_from_ = 0;
    double trim_to_ = 1;
    double rotation_degrees_ = 0;
};

// The part from `from` to `to` (fractions of its whole length, clamped to 0..1) of the open polyline
// through `points`; the points where it starts and ends are interpolated. A polyline of no length gives
// nothing, and so does an empty part (`to` not after `from`): nothing is drawn, not even a cap.
std::vector<Point> trimmed_polyline(const std::vector<Point>& points, double from, double to);

// Views laid over a base view without changing its size: the first subview is the base, each later one an
// overlay aligned to one of the base's edges or corners and then moved by its own offset(). An overlay may
// let the pointer pass through it to the base.
class OverlayView : public View {
  public:
    enum class Anchor { topTrailing, bottom };
    struct Placement {
        Anchor anchor = Anchor::bottom;
        bool takes_pointer = true;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    explicit OverlayView(std::shared_ptr<View> base);

    const std::shared_ptr<View>& base() const { return subviews().front(); }
    void add_overlay(std::shared_ptr<View> overlay, Placement placement);
    // The placement of subview `index` (from 1; the base has none).
    const Placement& placement(std::size_t index) const { return placements_.at(index - 1); }

  private:
    std::vector<Placement> placements_;
};

// One content view that scrolls along the vertical axis inside the scroll view's own frame: the content
// takes the scroll view's width (so its text wraps there) and as much height as it needs (at least the
// scroll view's when it fills the height); what does not fit is reached by scrolling. Without a fixed height
// the scroll view asks for its content's height and makes do with what its container can give. With
// indicators shown, the scroll bar stays visible rather than appearing only while scrolling.
class ScrollView : public View {
  public:
    explicit ScrollView(std::shared_ptr<View> content);

    const std::shared_ptr<View>& content() const { return subviews().front(); }
    bool shows_indicators() const { return shows_indicators_; }
    void set_shows_indicators(bool shows) { shows_indicators_ = shows; }

  private:
    bool shows_indicators_ = true;
};

// One content view at a time in the same place, as large as the largest of what it shows. A new content
// replaces the old one at once, or, with an animation, fades in over it while the old one fades out over the
// animation's duration along its curve (the old one is then gone). The views inside may change as usual;
// only a new content is a transition.
class TransitionView : public View {
  public:
    TransitionView();

    // Null before the first content.
    std::shared_ptr<View> content() const { return subviews().empty() ? nullptr : subviews().front(); }
    // How the current content came: its animation, none for at once.
    const std::optional<Animation>& content_animation() const { return content_animation_; }
    // Shows `content` instead of the current one, as `animation` says, and calls notify_changed().
    void set_content(std::shared_ptr<View> content, std::optional<Animation> animation);

  private:
    std::optional<Animation> content_animation_;
};

// Text that wraps and grows downwards, never truncated.
class TextView : public View {
  public:
    TextView(std::string text, Font font, Color color);

    const std::string& text() const { return text_; }
    void set_text(std::string text) { text_ = std::move(text); }
    const Font& font() const { return font_; }
    const Color& color() const { return color_; }
    void set_color(Color color) { color_ = std::move(color); }
    Alignment alignment() const { return alignment_; }
    void set_alignment(Alignment alignment) { alignment_ = alignment; }
    // Points between lines.
    double line_spacing() const { return line_spacing_; }
    void set_line_spacing(double points) { line_spacing_ = points; }
    // Underlined in the text's own colour.
    bool underlined() const { return underlined_; }
    void set_underlined(bool underlined) { underlined_ = underlined; }

  private:
    std::string text_;
    Font font_;
    Color color_;
    Alignment alignment_ = Alignment::leading;
    double line_spacing_ = 0;
    bool underlined_ = false;
};

// A push button without system chrome: a centred label (after a small progress indicator while it shows
// progress) on a rounded fill, with an optional border stroked along the same shape. The whole shape
// takes the tap.
class ButtonView : public View {
  public:
    ButtonView(std::string title, Font font);

    const std::string& title() const { return title_; }
    void set_title(std::string title) { title_ = std::move(title); }
    const Font& font() const { return font_; }
    bool shows_progress() const { return shows_progress_; }
    void set_shows_progress(bool shows) { shows_progress_ = shows; }
    // The label's (and the progress indicator's) colour.
    const Color& foreground() const { return foreground_; }
    void set_foreground(Color color) { foreground_ = std::move(color); }
    const Color& background() const { return background_; }
    void set_background(Color color) { background_ = std::move(color); }
    // No border is drawn at width 0.
    const Color& border_color() const { return border_color_; }
    double border_width() const { return border_width_; }
    void set_border(Color color, double width) {
        border_color_ = std::move(color);
        border_width_ = width;
    }
    double corner_radius() const { return corner_radius_; }
    void set_corner_radius(double radius) { corner_radius_ = radius; }

  private:
    std::string title_;
    Font font_;
    bool shows_progress_ = false;
    Color foreground_;
    Color background_;
    Color border_color_;
    double border_width_ = 0;
    double corner_radius_ = 0;
};

// An image scaled to its frame: the system's symbol of a name (drawn in a font's size and weight and
// tinted), a picture file, or a picture held in memory (encoded PNG bytes, shared by every view that shows
// it). Fit keeps the aspect ratio and shows all of it, centred; fill stretches. A
// picture that cannot be read shows its fallback symbol, when it has one, in the same place instead.
class ImageView : public View {
  public:
    enum class Source { systemSymbol, file, data };
    enum class ContentMode { fit, fill };

    ImageView(Source source, std::string name);
    static std::shared_ptr<ImageView> system_symbol(std::string name) {
        return std::make_shared<ImageView>(Source::systemSymbol, std::move(name));
    }
    // The picture at `path` in a frame of `size`, or `fallback_symbol` when it cannot be read.
    static std::shared_ptr<ImageView> picture(std::string path, std::string fallback_symbol, Size size);
    // The encoded picture `bytes` in a frame of `size`.
    static std::shared_ptr<ImageView> picture_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                   Size size);

    Source source() const { return source_; }
    // The symbol's name or the file's path.
    const std::string& name() const { return name_; }
    ContentMode content_mode() const { return content_mode_; }
    void set_content_mode(ContentMode mode) { content_mode_ = mode; }
    // Pictures held in memory: their encoded bytes; null for the other sources.
    const std::shared_ptr<const std::vector<std::uint8_t>>& data() const { return data_; }
    // Pictures only: the symbol shown when the file cannot be read; none: nothing shows.
    const std::optional<std::string>& fallback_symbol() const { return fallback_symbol_; }
    void set_fallback_symbol(std::optional<std::string> symbol) { fallback_symbol_ = std::move(symbol); }
    // Symbols only: their size and weight, and their colour (none: the text colour).
    const std::optional<Font>& symbol_font() const { return symbol_font_; }
    void set_symbol_font(std::optional<Font> font) { symbol_font_ = std::move(font); }
    const std::optional<Color>& tint() const { return tint_; }
    void set_tint(std::optional<Color> color) { tint_ = std::move(color); }

  private:
    Source source_;
    std::string name_;
    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    ContentMode content_mode_ = ContentMode::fit;
    std::optional<std::string> fallback_symbol_;
    std::optional<Font> symbol_font_;
    std::optional<Color> tint_;
};

// The frame `content` takes in `bounds` when scaled to fit: the largest of its aspect ratio inside, centred.
// An empty `content` gets an empty frame at the centre.
Rect aspect_fit(const Size& content, const Rect& bounds);

// The pointer shapes a view can ask for.
enum class Cursor { arrow, pointingHand };

// The system's stack of pointer shapes: the top one shows. A view that pushes a shape on entering pops it
// on leaving.
class CursorStack {
  public:
    CursorStack() = default;
    CursorStack(const CursorStack&) = delete;
    CursorStack& operator=(const CursorStack&) = delete;
    virtual ~CursorStack() = default;

    virtual void push(Cursor cursor) = 0;
    // Pops the top shape; nothing happens on an empty stack.
    virtual void pop() = 0;
};

// A cursor stack kept in memory, for tests and for a renderer that sets the shape from its top.
class RecordingCursorStack final : public CursorStack {
  public:
    void push(Cursor cursor) override { stack_.push_back(cursor); }
    void pop() override {
        if (!stack_.empty()) {
            stack_.pop_back();
        }
    }
    const std::vector<Cursor>& stack() const { return stack_; }

  private:
    std::vector<Cursor> stack_;
};

}  // namespace tavit::platform::view
