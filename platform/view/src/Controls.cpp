/*
 * Builds views that a renderer reads later: constructors store values and name a class with its
 * superclass, so lookups by kind also match the plain view class. Container views take their
 * content as ordinary subviews, so a view handed to one must not have a superview yet. Nothing is
 * drawn here; aspect_fit and trimmed_polyline are pure geometry that works only on its arguments.
 */
#include "tavit/view/Controls.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavit::platform::view {

StackView::StackView(Axis axis, Alignment alignment, std::optional<double> spacing)
    : View(std::string(kStackViewClass), {std::string(kViewClass)}),
      axis_(axis),
      alignment_(alignment),
      spacing_(spacing) {}

// Fills and keeps its minimum only along `axis`; across it the space asks for nothing, so it
// doesn't widen a column or heighten a row.
std::shared_ptr<View> flexible_space(Axis axis, double min_length) {
    auto space = std::make_shared<View>(std::string(kViewClass));
    if (axis == Axis::vertical) {
        space->set_fills(false, true);
        space->set_min_size({0, min_length});
    } else {
        space->set_fills(true, false);
        space->set_min_size({min_length, 0});
    }
    return space;
}

TextView::TextView(std::string text, Font font, Color color)
    : View(std::string(kTextClass), {std::string(kViewClass)}),
      text_(std::move(text)),
      font_(std::move(font)),
      color_(std::move(color)) {}

ButtonView::ButtonView(std::string title, Font font)
    : View(std::string(kButtonClass), {std::string(kViewClass)}),
      title_(std::move(title)),
      font_(std::move(font)) {}

ScrollView::ScrollView(std::shared_ptr<View> content)
    : View(std::string(kScrollViewClass), {std::string(kViewClass)}) {
    add_subview(std::move(content));
}

ImageView::ImageView(Source source, std::string name)
    : View(std::string(kImageClass), {std::string(kViewClass)}), source_(source), name_(std::move(name)) {}

std::shared_ptr<ImageView> ImageView::picture(std::string path, std::string fallback_symbol, Size size) {
    auto image = std::make_shared<ImageView>(Source::file, std::move(path));
    image->set_fallback_symbol(std::move(fallback_symbol));
    image->set_fixed_size(size);
    return image;
}

// The bytes are shared with the caller, not copied, and the name stays empty because the source is
// the data itself.
std::shared_ptr<ImageView> ImageView::picture_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                   Size size) {
    auto image = std::make_shared<ImageView>(Source::data, std::string());
    image->data_ = std::move(bytes);
    image->set_fixed_size(size);
    return image;
}

// The smaller of the two ratios wins, so neither side overflows: 200x100 in a 100x100 box at the
// origin gets scale 0.5 and becomes 100x50 at (0, 25). Content without area gives an empty rect at
// the centre, which also avoids dividing by zero.
Rect aspect_fit(const Size& content, const Rect& bounds) {
    if (content.width <= 0 || content.height <= 0) {
        return {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2, 0, 0};
    }
    const double scale = std::min(bounds.width / content.width, bounds.height / content.height);
    const double width = content.width * scale;
    const double height = content.height * scale;
    return {bounds.x + (bounds.width - width) / 2, bounds.y + (bounds.height - height) / 2, width, height};
}

ShapeView::ShapeView(Size size, Color fill, double rotation_degrees)
    : View(std::string(kViewClass)),
      size_(size),
      fill_(std::move(fill)),
      rotation_degrees_(rotation_degrees) {}

PathView::PathView(Shape shape, std::vector<Point> points, Stroke stroke)
    : View(std::string(kPathClass), {std::string(kViewClass)}),
      shape_(shape),
      points_(std::move(points)),
      stroke_(std::move(stroke)) {}

// `from` and `to` are shares of the total length, not of the point count. For (0,0), (10,0),
// (10,10) with 0.25 to 0.75, the distances are 5 and 15 of 20, giving (5,0), (10,0), (10,5).
std::vector<Point> trimmed_polyline(const std::vector<Point>& points, double from, double to) {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    // Nothing is drawn, not even a cap's dot.
    if (points.size() < 2 || to <= from) {
        return {};
    }
    std::vector<double> lengths;
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        lengths.push_back(std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
        total += lengths.back();
    }
    if (total <= 0) {
        return {};
    }
    const double start = from * total;
    const double end = to * total;
    const auto at = [&](std::size_t segment, double along) {
        // Repeated points make a segment of length zero; its share is 0 rather than a division by
        // zero.
        const double share = lengths[segment] > 0 ? along / lengths[segment] : 0;
        const Point& a = points[segment];
        const Point& b = points[segment + 1];
        return Point{a.x + (b.x - a.x) * share, a.y + (b.y - a.y) * share};
    };
    std::vector<Point> part;
    double walked = 0;
    for (std::size_t segment = 0; segment < lengths.size(); ++segment) {
        const double next = walked + lengths[segment];
        // A part that starts where a segment ends starts on the next one, so no point is doubled.
        if (part.empty() && (start < next || segment + 1 == lengths.size())) {
            part.push_back(at(segment, start - walked));
        }
        if (!part.empty()) {
            // `<=` ends the part on this segment when `end` falls exactly on its last point, so
            // that point is added once.
            if (end <= next) {
                part.push_back(at(segment, end - walked));
                break;
            }
            part.push_back(points[segment + 1]);
        }
        walked = next;
    }
    return part;
}

TransitionView::TransitionView() : View(std::string(kViewClass)) {}

// The old content leaves before the new one is added, so passing the view already shown works too.
void TransitionView::set_content(std::shared_ptr<View> content, std::optional<Animation> animation) {
    while (!subviews().empty()) {
        subviews().front()->remove_from_superview();
    }
    // Stored before notify_changed(), so an observer reads the animation that belongs to this
    // change; an unset one replaces the previous.
    content_animation_ = animation;
    add_subview(std::move(content));
    notify_changed();
}

OverlayView::OverlayView(std::shared_ptr<View> base) : View(std::string(kViewClass)) {
    add_subview(std::move(base));
}

// The base is subview 0, so placements_[i] belongs to subview i + 1; overlays must be added
// through here to keep the two lists in step.
void OverlayView::add_overlay(std::shared_ptr<View> overlay, Placement placement) {
    add_subview(std::move(overlay));
    placements_.push_back(placement);
}

}  // namespace tavit::platform::view
