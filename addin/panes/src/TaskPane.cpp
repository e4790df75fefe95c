/*
 * Shows and hides one sidebar in one PowerPoint window by attaching a hosting view to the window's
 * split view and detaching it again. Whether the pane is visible is not stored: it is worked out
 * from where the hosting view currently hangs, and toggling picks opening or closing from that
 * answer. The split view is looked up by window hash on each use, so a failed lookup is handled
 * where it happens. Rebuilt sidebar content replaces the hosting view's children and leaves the
 * hosting view itself in place.
 */
#include "tavit/addin/panes/TaskPane.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::addin::panes {

namespace {

using platform::view::LayoutConstraint;
using Attribute = LayoutConstraint::Attribute;
using Relation = LayoutConstraint::Relation;

// The shown and hidden events differ only in their type, so filling both here keeps their fields
// identical and lets them be paired by presentation.
template <class Event>
Event elementEvent(const models::PresentationId& presentation) {
    Event event;
    event.payloadVersion = 1;
    event.itemName = "task-pane";
    event.featurePart = "document-window";
    event.entity = "presentation";
    event.entityId = presentation.description();
    return event;
}

}  // namespace

TaskPane::TaskPane(platform::log::Logger log,
                   std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient,
                   std::int64_t windowHash, models::PresentationId presentation,
                   std::shared_ptr<webview::SidebarHostApiDelegate> hostApiDelegate,
                   std::shared_ptr<sidebar::SidebarModel> model,
                   std::shared_ptr<sidebar::SidebarView> sidebarView, const views::PowerPointViewUtils& views)
    : log_(std::move(log)),
      model_(std::move(model)),
      hostingView_(platform::view::make_view("NSHostingView", {}, {std::string(platform::view::kViewClass)})),
      hostApiDelegate_(std::move(hostApiDelegate)),
      telemetryClient_(std::move(telemetryClient)),
      windowHash_(windowHash),
      presentation_(presentation),
      sidebarView_(std::move(sidebarView)),
      views_(views) {
    // Without a sidebar view the hosting view stays empty, yet the pane can still be opened and
    // closed.
    if (sidebarView_) {
        hostingView_->add_subview(sidebarView_->tree());
        // Each rebuilt tree takes the place of the one before; the toolkit draws it on its next turn.
        sidebarView_->setHost([hosting = std::weak_ptr<platform::view::View>(hostingView_)](
                                  const std::shared_ptr<platform::view::View>& tree) {
            // The callback holds the hosting view weakly, so a rebuild that arrives after that
            // view is gone does nothing.
            const auto shown = hosting.lock();
            if (!shown) {
                return;
            }
            // Ends only because each removal shortens the list that the condition reads again.
            while (!shown->subviews().empty()) {
                shown->subviews().back()->remove_from_superview();
            }
            shown->add_subview(tree);
            shown->notify_changed();
        });
    }
    hostingView_->set_identifier(kHostingViewIdentifier);
    // Lets the constraints added in open() decide the frame; a translated autoresizing mask would
    // add constraints of its own that can conflict with them.
    hostingView_->set_translates_autoresizing_mask(false);
}

TaskPane::~TaskPane() {
    std::string message = "Deallocating ";
    message.append(debugDescription()).append(".");
    log_.debug(message);
    // The superview may still hold the hosting view, so it has to be detached here. This bypasses
    // close(), so destroying a pane sends no hidden event.
    hostingView_->remove_from_superview();
    if (sidebarView_) {
        sidebarView_->dismantle();
    }
}

std::string TaskPane::windowHex() const {
    char text[24];
    // The cast prints a negative hash as its 64-bit pattern: 255 gives 0xff and -1 gives 0x
    // followed by sixteen f's. That longest text needs 19 bytes with its terminator, which fits
    // the buffer.
    std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<std::uint64_t>(windowHash_));
    return text;
}

std::string TaskPane::debugDescription() const {
    std::string text = "TaskPane for presentation ";
    text.append(presentation_.description()).append(" in window ").append(windowHex());
    return text;
}

bool TaskPane::isVisible() const {
    const auto splitView = views_.findSplitView(windowHash_);
    if (!splitView) {
        std::string message = "Unable to find split view of window ";
        message.append(std::to_string(windowHash_)).append(". Sidebar will not work.");
        log_.error(message);
        return false;
    }
    // The window's tree may be read afresh for every lookup: the split view found now stands for the same
    // toolkit view as the one the hosting view was added to.
    const platform::view::View* superview = hostingView_->superview();
    return superview != nullptr && platform::view::is_same_view(*superview, *splitView);
}

void TaskPane::toggleVisibility() {
    if (isVisible()) {
        std::string message = "Closing ";
        log_.debug(message.append(debugDescription()).append("."));
        close();
    } else {
        std::string message = "Opening ";
        log_.debug(message.append(debugDescription()).append("."));
        open();
    }
}

void TaskPane::open() {
    std::string message = "Opening the sidebar in window ";
    log_.info(message.append(windowHex()).append("..."));
    // Looked up before anything is detached, so a failed lookup leaves the pane where it was and
    // sends no event.
    const auto splitView = views_.findSplitView(windowHash_);
    if (!splitView) {
        log_.error("Unable to find split view of window. Sidebar will not work.");
        return;
    }
    // A pane shown in another window (or shown twice) would otherwise fail to attach.
    hostingView_->remove_from_superview();
    // Must come before the constraints, which relate the two views and need them in one hierarchy.
    splitView->add_subview(hostingView_);
    const auto* hosting = hostingView_.get();
    const auto* split = splitView.get();
    splitView->add_constraint({hosting, Attribute::top, Relation::equal, split, Attribute::top, 0});
    splitView->add_constraint({hosting, Attribute::bottom, Relation::equal, split, Attribute::bottom, 0});
    // With no second view this is a plain lower bound on the width; top and bottom are pinned with
    // no offset, so the pane takes the split view's full height.
    splitView->add_constraint({hosting, Attribute::width, Relation::greater_than_or_equal, nullptr,
                               Attribute::width, kMinimumWidth});
    if (telemetryClient_) {
        telemetryClient_->track(
            elementEvent<common::telemetry::TelemetryTrackingEvents::ElementShown>(presentation_));
    }
}

void TaskPane::close() {
    std::string message = "Closing the sidebar in window ";
    log_.info(message.append(windowHex()).append("..."));
    // Needs no split view lookup: the hosting view leaves whatever superview it has.
    hostingView_->remove_from_superview();
    if (telemetryClient_) {
        telemetryClient_->track(
            elementEvent<common::telemetry::TelemetryTrackingEvents::ElementHidden>(presentation_));
    }
}

}  // namespace tavit::addin::panes
