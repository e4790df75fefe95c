// Hosting: views added to a widget's view are drawn inside its widget; a hosting widget draws its body again
// when it changes.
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

namespace tavit::platform::gtk {

using namespace renderer;

// --- Hosting ----------------------------------------------------------------------------------------

namespace {

// Each widget of a drawing that stands for a view, in pre-order.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& widgets) {
    if (g_object_get_data(G_OBJECT(widget), kViewKey) != nullptr) {
        widgets.push_back(widget);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        collect(child, widgets);
    }
}

// The nearest widget up from `widget` (itself excluded) that stands for a view.
GtkWidget* view_parent(GtkWidget* widget, GtkWidget* stop) {
    for (GtkWidget* parent = gtk_widget_get_parent(widget); parent && parent != stop;
         parent = gtk_widget_get_parent(parent)) {
        if (g_object_get_data(G_OBJECT(parent), kViewKey) != nullptr) {
            return parent;
        }
    }
    return stop;
}

// The drawing of a hosted view: a box of its own, holding the view's subviews, that the view keeps (in its
// native handle), so that the view shows the same box wherever and whenever it is added again.
struct HostedDrawing {
    std::weak_ptr<View> view;
    // The view of the toolkit it is shown in, while it is: a reading of the toolkit's tree may be dropped
    // by whoever asked for it, and the hosted view must still find the container it is to leave.
    std::shared_ptr<View> container;
    GObjectRef<GtkWidget> box;
    SourceId idle;
    SourceId report_idle;
    GObjectRef<GdkFrameClock> clock;
    SignalConnection after_paint;
    SignalConnection realize;
    std::uint64_t generation = 0;

    ~HostedDrawing() {
        idle.remove();
        report_idle.remove();
        // A destroyed window has already dropped the handlers of its widgets (the connections see it).
        after_paint.disconnect();
        clock.reset();
        realize.disconnect();
        remove_from_parent(box.get());
        box.reset();
    }

    // Frames are read after GTK has laid out and painted a frame, in an idle turn of its own: a report may
    // draw again, which must not happen inside the frame.
    void watch_frames() {
        if (clock) {
            return;
        }
        GdkFrameClock* frame_clock = gtk_widget_get_frame_clock(box.get());
        if (frame_clock == nullptr) {
            return;
        }
        clock = GObjectRef<GdkFrameClock>::retain(frame_clock);
        after_paint = SignalConnection::connect(clock.get(), "after-paint", G_CALLBACK(painted), this);
    }

    static void painted(GdkFrameClock*, gpointer data) {
        auto* self = static_cast<HostedDrawing*>(data);
        if (!self->report_idle) {
            self->report_idle = SourceId(g_idle_add_full(
                kViewRedrawPriority,
                +[](gpointer inner) -> gboolean {
                    auto* hosted = static_cast<HostedDrawing*>(inner);
                    hosted->report_idle.ended();
                    hosted->report_layout();
                    return G_SOURCE_REMOVE;
                },
                self, nullptr));
        }
    }

    void draw() {
        ++generation;
        idle.remove();
        while (GtkWidget* child = gtk_widget_get_first_child(box.get())) {
            gtk_box_remove(GTK_BOX(box.get()), child);
        }
        // The box stands for the hosted view; its subviews fill it, one under another.
        if (auto hosted = view.lock()) {
            for (const auto& subview : hosted->subviews()) {
                GtkWidget* widget = render_view(subview);
                gtk_widget_set_hexpand(widget, TRUE);
                gtk_widget_set_vexpand(widget, TRUE);
                gtk_box_append(GTK_BOX(box.get()), widget);
            }
        }
    }

    void schedule_draw() {
        if (idle) {
            return;
        }
        idle = SourceId(g_idle_add_full(
            kViewRedrawPriority,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<HostedDrawing*>(data);
                self->idle.ended();
                self->draw();
                return G_SOURCE_REMOVE;
            },
            this, nullptr));
    }

    // Reports the frames GTK gave the drawing; a report that draws again ends the round.
    void report_layout() {
        std::vector<GtkWidget*> widgets;
        collect(box.get(), widgets);
        const std::uint64_t drawn = generation;
        for (GtkWidget* widget : widgets) {
            if (generation != drawn) {
                return;
            }
            auto described = bound(widget);
            if (!described || !gtk_widget_get_mapped(widget)) {
                continue;
            }
            graphene_rect_t bounds;
            if (!gtk_widget_compute_bounds(widget, view_parent(widget, box.get()), &bounds)) {
                continue;
            }
            described->did_layout({bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height});
        }
    }
};

HostedDrawing* drawing_of(const View& hosted) {
    if (widget_of(hosted) != nullptr) {
        return nullptr;
    }
    return static_cast<HostedDrawing*>(hosted.native_handle());
}

// The drawing of `hosted`, made and drawn the first time it is hosted.
HostedDrawing& hosted_drawing(View& hosted) {
    if (HostedDrawing* existing = drawing_of(hosted)) {
        return *existing;
    }
    auto drawing = std::make_shared<HostedDrawing>();
    std::shared_ptr<View> held = hosted.shared_from_this();
    drawing->view = held;
    drawing->box = GObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    GtkWidget* box = drawing->box.get();
    gtk_widget_set_name(box, hosted.class_name().c_str());
    if (!hosted.identifier().empty()) {
        g_object_set_data_full(G_OBJECT(box), kIdentifierKey, g_strdup(hosted.identifier().c_str()), g_free);
    }
    HostedDrawing* raw = drawing.get();
    hosted.set_change_observer([raw](View&) { raw->schedule_draw(); });
    drawing->realize = SignalConnection::connect(box, "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                                     static_cast<HostedDrawing*>(data)->watch_frames();
                                                 }),
                                                 raw);
    hosted.set_native(drawing);
    raw->draw();
    return *raw;
}

// How the rules `container` holds for `hosted` place it along one axis: both edges fill, one edge or the
// centre aligns there, none fills.
GtkAlign alignment_along(const View& container, const View& hosted, bool horizontal) {
    using Attribute = view::LayoutConstraint::Attribute;
    bool start = false;
    bool end = false;
    bool centre = false;
    for (const view::LayoutConstraint& constraint : container.constraints()) {
        if (constraint.item != &hosted) {
            continue;
        }
        const Attribute attribute = constraint.attribute;
        if (horizontal) {
            start |= attribute == Attribute::leading || attribute == Attribute::left;
            end |= attribute == Attribute::trailing || attribute == Attribute::right;
            centre |= attribute == Attribute::centerX;
        } else {
            start |= attribute == Attribute::top;
            end |= attribute == Attribute::bottom;
            centre |= attribute == Attribute::centerY;
        }
    }
    if (start == end && !centre) {
        return GTK_ALIGN_FILL;
    }
    return centre ? GTK_ALIGN_CENTER : start ? GTK_ALIGN_START : GTK_ALIGN_END;
}

// The least width (height) the rules `container` holds for `hosted` allow it: a fixed or minimum size; -1
// for none.
int least_length(const View& container, const View& hosted, bool horizontal) {
    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    const Attribute wanted = horizontal ? Attribute::width : Attribute::height;
    double least = -1;
    for (const view::LayoutConstraint& constraint : container.constraints()) {
        if (constraint.item == &hosted && constraint.attribute == wanted && constraint.to_item == nullptr &&
            constraint.relation != Relation::less_than_or_equal) {
            least = std::max(least, constraint.constant);
        }
    }
    return least < 0 ? -1 : static_cast<int>(std::ceil(least));
}

void align_hosted(const View& container, const View& hosted, GtkWidget* box) {
    const GtkAlign horizontal = alignment_along(container, hosted, true);
    const GtkAlign vertical = alignment_along(container, hosted, false);
    gtk_widget_set_halign(box, horizontal);
    gtk_widget_set_valign(box, vertical);
    gtk_widget_set_hexpand(box, horizontal == GTK_ALIGN_FILL);
    gtk_widget_set_vexpand(box, TRUE);
    const int width = least_length(container, hosted, true);
    gtk_widget_set_size_request(box, width, least_length(container, hosted, false));
    // A pane keeps the least width its rules give it: the divider stops there.
    GtkWidget* parent = gtk_widget_get_parent(box);
    if (parent != nullptr && GTK_IS_PANED(parent) && gtk_paned_get_end_child(GTK_PANED(parent)) == box) {
        gtk_paned_set_shrink_end_child(GTK_PANED(parent), width < 0);
    }
}

}  // namespace

GtkWidget* hosting_widget(const View& hosted) {
    const HostedDrawing* drawing = drawing_of(hosted);
    return drawing ? drawing->box.get() : nullptr;
}

// Views added to a view of the toolkit lie inside what it draws, placed as the rules it holds for them ask;
// boxes and panes place them as their kind does.
void WidgetView::did_add_subview(View& subview) {
    GtkWidget* child = widget_of(subview);
    if (child == nullptr) {
        HostedDrawing& drawing = hosted_drawing(subview);
        drawing.container = weak_from_this().lock();
        child = drawing.box.get();
        align_hosted(*this, subview, child);
    }
    // Reading a tree adds each widget's children, which are in place already.
    if (gtk_widget_get_parent(child) == widget_) {
        return;
    }
    remove_from_parent(child);
    if (GTK_IS_OVERLAY(widget_)) {
        gtk_overlay_add_overlay(GTK_OVERLAY(widget_), child);
    } else if (GTK_IS_BOX(widget_)) {
        // A box shows its children in the order of the subviews: after the nearest earlier subview shown in
        // it, first when there is none, last when the view was appended.
        const auto& subviews = this->subviews();
        const auto at = std::find_if(subviews.begin(), subviews.end(), [&subview](const auto& candidate) {
            return candidate.get() == &subview;
        });
        if (at == subviews.end() || at + 1 == subviews.end()) {
            gtk_box_append(GTK_BOX(widget_), child);
        } else {
            GtkWidget* previous = nullptr;
            for (auto before = at; before != subviews.begin() && previous == nullptr;) {
                --before;
                GtkWidget* shown = widget_of(**before);
                if (shown == nullptr) {
                    shown = hosting_widget(**before);
                }
                if (shown != nullptr && gtk_widget_get_parent(shown) == widget_) {
                    previous = shown;
                }
            }
            gtk_box_insert_child_after(GTK_BOX(widget_), child, previous);
        }
    } else if (GTK_IS_PANED(widget_)) {
        gtk_paned_set_end_child(GTK_PANED(widget_), child);
    } else if (gtk_widget_get_layout_manager(widget_) != nullptr) {
        gtk_widget_set_parent(child, widget_);
    }
    if (HostedDrawing* drawing = drawing_of(subview)) {
        align_hosted(*this, subview, child);
        drawing->watch_frames();
    }
}

void WidgetView::will_remove_subview(View& subview) {
    GtkWidget* child = widget_of(subview);
    HostedDrawing* drawing = drawing_of(subview);
    if (child == nullptr) {
        child = hosting_widget(subview);
    }
    if (child != nullptr && gtk_widget_get_parent(child) == widget_) {
        remove_from_parent(child);
    }
    if (drawing != nullptr && drawing->container.get() == this) {
        drawing->container.reset();
    }
}

void WidgetView::did_add_constraints() {
    for (const auto& subview : subviews()) {
        if (GtkWidget* box = hosting_widget(*subview)) {
            align_hosted(*this, *subview, box);
        }
    }
}

static_assert(kViewRedrawPriority == G_PRIORITY_HIGH_IDLE);

// --- HostingWidget -------------------------------------------------------------------------------

namespace {

struct PendingRebuild;

// The rebuilds waiting for an idle turn (main thread only), by their sources, so that the owner of this code
// can drop them before the code goes (cancel_pending_rebuilds).
std::map<PendingRebuild*, guint>& pending_rebuilds() {
    static std::map<PendingRebuild*, guint> pending;
    return pending;
}

// Held by its source, which frees it when it has run or is removed.
struct PendingRebuild {
    explicit PendingRebuild(std::weak_ptr<HostingWidget*> hosting) : target(std::move(hosting)) {}
    PendingRebuild(const PendingRebuild&) = delete;
    PendingRebuild& operator=(const PendingRebuild&) = delete;
    ~PendingRebuild() { pending_rebuilds().erase(this); }

    std::weak_ptr<HostingWidget*> target;
};

gboolean rebuild_when_idle(gpointer data) {
    if (auto target = HandedData<PendingRebuild>::of(data).target.lock(); target && *target) {
        (*target)->invalidate();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void cancel_pending_rebuilds() {
    // Each source frees its rebuild as it goes.
    for (const auto& [pending, source] : std::exchange(pending_rebuilds(), {})) {
        SourceId(source).remove();
    }
}

HostingWidget::HostingWidget(std::function<std::shared_ptr<view::View>()> body)
    : body_(std::move(body)),
      box_(GObjectRef<GtkWidget>::sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      container_(view_of_widget(box_.get(), "NSHostingView")),
      holder_(view::make_view("NSHostingView", {}, {std::string(view::kViewClass)})),
      self_(std::make_shared<HostingWidget*>(this)) {
    gtk_widget_set_hexpand(box_.get(), TRUE);
    gtk_widget_set_vexpand(box_.get(), TRUE);
    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    std::vector<view::LayoutConstraint> edges;
    for (Attribute edge : {Attribute::top, Attribute::bottom, Attribute::leading, Attribute::trailing}) {
        edges.push_back({holder_.get(), edge, Relation::equal, container_.get(), edge, 0});
    }
    hosting_.attach(holder_, container_, edges);
    invalidate();
}

HostingWidget::~HostingWidget() {
    *self_ = nullptr;
    // The tree may outlive this widget in its owner's hands: it must not keep pointing at the holder.
    if (root_) {
        root_->set_change_observer(nullptr);
        root_->remove_from_superview();
    }
    hosting_.detach(holder_);
    holder_.reset();
    container_.reset();
    box_.reset();
}

void HostingWidget::invalidate() {
    if (root_) {
        root_->set_change_observer(nullptr);
        root_->remove_from_superview();
    }
    root_ = body_();
    if (root_) {
        root_->remove_from_superview();
        // A change heard from inside an event of the old tree builds the tree again once that event is over;
        // the root's observer is nearer than the hosting's own, which would only draw the same tree again.
        root_->set_change_observer([weak = std::weak_ptr<HostingWidget*>(self_)](view::View&) {
            auto pending = std::make_unique<PendingRebuild>(weak);
            PendingRebuild* key = pending.get();
            pending_rebuilds()[key] =
                g_idle_add_full(kViewRedrawPriority, rebuild_when_idle,
                                HandedData<PendingRebuild>::hand_over(std::move(pending)),
                                &HandedData<PendingRebuild>::destroy);
        });
        holder_->add_subview(root_);
    }
    // Drawn now: the caller reads the new widgets at once.
    if (HostedDrawing* drawing = drawing_of(*holder_)) {
        drawing->draw();
    }
}

}  // namespace tavit::platform::gtk
