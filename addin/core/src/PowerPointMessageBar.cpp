/*
 * Puts a message bar into the stack view of each open document window and takes it out again. The
 * identifier is the only link between the two operations: nothing about inserted bars is
 * remembered here, so both showing and hiding search the live view tree for it.
 */
#include "tavit/addin/core/PowerPointMessageBar.h"

#include "tavit/addin/core/UpdateMessageBarView.h"
#include "tavit/addin/views/PowerPointViewUtils.h"

namespace tavit::addin::core {

namespace {

using ViewPtr = std::shared_ptr<platform::view::View>;

// The first arranged subview that carries `identifier`; views without one are passed over.
ViewPtr arrangedSubviewWithIdentifier(const ViewPtr& stackView, const std::string& identifier) {
    for (const ViewPtr& subview : stackView->subviews()) {
        // The emptiness check matters when the identifier searched for is itself empty: without
        // it, the first unnamed view would match and hide could remove it.
        if (!subview->identifier().empty() && subview->identifier() == identifier)
            return subview;
    }
    return nullptr;
}

}  // namespace

PowerPointMessageBar::PowerPointMessageBar(std::shared_ptr<platform::view::HostingViews> hosting,
                                           const views::PowerPointViewUtils& views)
    : hosting_(std::move(hosting)), views_(views) {}

const platform::log::Logger& PowerPointMessageBar::log() {
    static const platform::log::Logger logger("MessageBar");
    return logger;
}

int PowerPointMessageBar::showUpdateBar(UpdateAction updateAction, PostponeAction postponeAction) {
    const std::string identifier(kUpdateMessageBarIdentifier);
    int count = 0;
    for (const auto& window : views_.documentWindows()) {
        const ViewPtr stackView = views_.findStackView(window->hash);
        if (!stackView)
            continue;
        // Counts windows that show the bar, not insertions: with two windows, one of which already
        // has it, the result is 2. The actions are copied on each pass, so the move inside
        // insertBar leaves them intact for the next window.
        if (insertBar(stackView, identifier, updateAction, postponeAction) ||
            arrangedSubviewWithIdentifier(stackView, identifier))
            ++count;
    }
    return count;
}

bool PowerPointMessageBar::insertBar(const ViewPtr& stackView, const std::string& identifier,
                                     UpdateAction updateAction, PostponeAction postponeAction) {
    // At most one bar per identifier and stack view. A bar that is already there keeps the actions
    // it was created with; the new ones are dropped.
    if (arrangedSubviewWithIdentifier(stackView, identifier))
        return false;
    const UpdateMessageBarView bar{identifier, std::move(updateAction), std::move(postponeAction)};
    // The closure holds its own copy of the bar, because the local one is gone once this method
    // returns.
    ViewPtr hostingView = hosting_->make(identifier, [bar] { return bar.body(); });
    // PowerPoint's document stack views hold content already; an empty one gets the bar as its only view.
    stackView->insert_subview(std::move(hostingView), 1);
    return true;
}

void PowerPointMessageBar::hide(const std::string& identifier) {
    for (const auto& window : views_.documentWindows()) {
        const ViewPtr stackView = views_.findStackView(window->hash);
        if (!stackView)
            continue;
        // Looking up the first match is enough, since insertBar never adds a second bar with the
        // same identifier to a stack view.
        const ViewPtr bar = arrangedSubviewWithIdentifier(stackView, identifier);
        if (!bar)
            continue;
        log().debug("Removing MessageBar with identifier " + identifier);
        bar->remove_from_superview();
    }
}

}  // namespace tavit::addin::core
