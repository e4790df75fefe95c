/*
 * Keeps a tree in which a parent owns its subviews through shared pointers and each subview points
 * back through the plain pointer superview_. Adding a view sets that pointer, stores the view and
 * then calls a hook; removal calls its hook first and erases last. The window, a frame in another
 * space and the observer of a change are found by walking up superview_, while find_first walks
 * down. Handlers are copied before they run, since one may change or release the view that holds
 * it.
 */
#include "tavit/view/View.h"

#include "tavit/view/Window.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tavit::platform::view {

namespace {

// "%g" keeps six significant digits and drops trailing zeros: 12.0 prints as 12, 0.5 as 0.5.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// Clamping keeps each part at two hex digits, so the text with its terminator fills the 8 bytes
// exactly: (300, -5, 16) gives "#FF0010".
Color Color::srgb(int red, int green, int blue) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", std::clamp(red, 0, 255), std::clamp(green, 0, 255),
                  std::clamp(blue, 0, 255));
    return Color{text};
}

// Reads only "#" followed by six hex digits in either letter case; any other name gives nothing.
std::optional<Color::Rgb> Color::rgb() const {
    if (name.size() != 7 || name[0] != '#') {
        return std::nullopt;
    }
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        // Pair i starts at 1 + 2 * i: in "#FF8000" the pair for i = 1 is "80", and 8 * 16 + 0
        // gives 128.
        for (char c : name.substr(1 + 2 * static_cast<std::size_t>(i), 2)) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        parts[i] = value;
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

View::View(std::string class_name, std::vector<std::string> superclasses)
    : class_name_(std::move(class_name)), superclasses_(std::move(superclasses)) {}

// No chain is followed here: a kind matches only if it is the class name itself or stands in the
// list given at construction.
bool View::is_kind_of(std::string_view kind) const {
    return class_name_ == kind ||
           std::find(superclasses_.begin(), superclasses_.end(), kind) != superclasses_.end();
}

void View::add_subview(std::shared_ptr<View> view) {
    // Checked before anything changes, so a refused view keeps its place and this one its
    // subviews.
    if (!view || view->superview_ != nullptr || view.get() == this) {
        throw std::invalid_argument("A view can have one superview only.");
    }
    view->superview_ = this;
    // Taken before the move empties the pointer; the reference stays good because subviews_ then
    // owns the view.
    View& added = *view;
    subviews_.push_back(std::move(view));
    did_add_subview(added);
}

void View::insert_subview(std::shared_ptr<View> view, std::size_t index) {
    if (!view || view->superview_ != nullptr || view.get() == this) {
        throw std::invalid_argument("A view can have one superview only.");
    }
    view->superview_ = this;
    View& added = *view;
    // An index past the end appends: with three subviews, index 10 becomes 3.
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())),
                     std::move(view));
    did_add_subview(added);
}

void View::add_constraints(const std::vector<LayoutConstraint>& constraints) {
    constraints_.insert(constraints_.end(), constraints.begin(), constraints.end());
    // Runs once for the whole batch, after every constraint is stored.
    did_add_constraints();
}

// Only the root's window_ counts. The result is null when the root has no window or its window is
// gone.
std::shared_ptr<Window> View::window() const {
    const View* root = this;
    while (root->superview_ != nullptr) {
        root = root->superview_;
    }
    return root->window_.lock();
}

bool View::become_first_responder() {
    const auto window = this->window();
    if (!window) {
        return false;
    }
    // A weak reference, so being first responder does not keep the view alive. The previous one is
    // replaced without being asked.
    window->first_responder = weak_from_this();
    return true;
}

void View::tap() {
    if (enabled_ && on_tap_) {
        // A copy: the handler may replace itself, or drop the last reference to what it captured.
        auto handler = on_tap_;
        handler();
    }
}

void View::hover(bool inside) {
    if (hovered_ == inside) {
        return;
    }
    // Stored before the handler runs, so a nested call with the same value returns at once.
    hovered_ = inside;
    if (on_hover_) {
        auto handler = on_hover_;
        handler(inside);
    }
}

// The frame is stored on every call, but the handler hears only of one that differs from the last
// reported. That one is recorded before the handler runs, so a nested layout with the same frame
// ends here.
void View::did_layout(const Rect& frame) {
    frame_ = frame;
    if (reported_frame_ == frame) {
        return;
    }
    reported_frame_ = frame;
    if (on_layout_) {
        auto handler = on_layout_;
        handler(*this);
    }
}

// Adds up the origins of the ancestors below the one that names the space. With x = 5 in a parent
// at x = 10 under the root, the result is 15, or 5 if the parent names the space. An unknown space
// gives the position within the root, whose own origin is not added.
Rect View::frame_in(std::string_view space) const {
    Rect frame = frame_;
    for (const View* view = superview_; view != nullptr; view = view->superview_) {
        if (view->coordinate_space_ == space || view->superview_ == nullptr) {
            break;
        }
        frame.x += view->frame_.x;
        frame.y += view->frame_.y;
    }
    return frame;
}

// The nearest observer, starting at this view, takes the change and those above it are not told.
// It receives the view that changed, not the one it is set on.
void View::notify_changed() {
    for (View* view = this; view != nullptr; view = view->superview_) {
        if (view->on_change_) {
            auto observer = view->on_change_;
            observer(*this);
            return;
        }
    }
}

void View::remove_from_superview() {
    View* parent = superview_;
    if (parent == nullptr) {
        return;
    }
    // A backend may let go of the last other reference to the parent while it takes this view out.
    const std::shared_ptr<View> keep = parent->weak_from_this().lock();
    // Called while the link, the constraints and the subview entry are still in place, so the hook
    // sees the tree as it was.
    parent->will_remove_subview(*this);
    // The parent's constraints that name this view on either side go with it; those between other
    // views stay.
    std::erase_if(parent->constraints_, [this](const LayoutConstraint& constraint) {
        return constraint.item == this || constraint.to_item == this;
    });
    // With this cleared, add_subview accepts the view again.
    superview_ = nullptr;
    // The parent may hold the last reference to this view: erase last and touch nothing after.
    std::erase_if(parent->subviews_,
                  [this](const std::shared_ptr<View>& subview) { return subview.get() == this; });
}

std::string View::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string text = "<";
    text.append(class_name_).append(": ").append(address).append("; frame = {{");
    text.append(number(frame_.x)).append(", ").append(number(frame_.y)).append("}, {");
    text.append(number(frame_.width)).append(", ").append(number(frame_.height)).append("}}");
    if (!identifier_.empty()) {
        text.append("; identifier = ").append(identifier_);
    }
    text.append(">");
    return text;
}

// Two objects may stand for one native view. Null handles do not match each other, or all views
// without one would count as the same.
bool is_same_view(const View& a, const View& b) {
    return &a == &b || (a.native_handle() != nullptr && a.native_handle() == b.native_handle());
}

// Subviews keep the order given. Each goes through add_subview, so a null or already placed one
// throws.
std::shared_ptr<View> make_view(std::string class_name, std::vector<std::shared_ptr<View>> subviews,
                                std::vector<std::string> superclasses) {
    auto view = std::make_shared<View>(std::move(class_name), std::move(superclasses));
    for (auto& subview : subviews) {
        view->add_subview(std::move(subview));
    }
    return view;
}

std::string describe(const std::vector<std::shared_ptr<View>>& views) {
    if (views.empty()) {
        return "()";
    }
    std::string text = "(\n";
    for (std::size_t i = 0; i < views.size(); ++i) {
        text.append("    \"").append(views[i]->description()).append(i + 1 < views.size() ? "\",\n" : "\"\n");
    }
    text.append(")");
    return text;
}

// Depth first: a view is tested before its subviews, and a subview's whole branch before its next
// sibling.
std::shared_ptr<View> find_first(const std::shared_ptr<View>& root,
                                 const std::function<bool(const View&)>& matches) {
    if (!root) {
        return nullptr;
    }
    if (matches(*root)) {
        return root;
    }
    for (const auto& subview : root->subviews()) {
        if (auto hit = find_first(subview, matches)) {
            return hit;
        }
    }
    return nullptr;
}

}  // namespace tavit::platform::view
