/*
 * Goes from the application's window list down to a single view: a finder picks a window by class,
 * title or hash, takes its content view and searches the tree below. The list is read afresh on
 * each call and no result is kept. In the view finders a missing window or content view is logged
 * and ends in null, as an error for document and slide-show windows and as a warning for the
 * presenter window, without which the show still runs.
 */
#include "tavit/addin/views/PowerPointViewUtils.h"

#include <algorithm>

namespace tavit::addin::views {

namespace {

using platform::view::View;

// Counts the stack views the presenter-view search has passed; each search starts it at 0.
int presenterStackViewCount = 0;

// Matches exact class names and keeps the order of the list, so a caller that takes the front gets
// the first window listed.
std::vector<PowerPointViewUtils::WindowPtr> windowsOfClass(
    const std::vector<PowerPointViewUtils::WindowPtr>& all,
    std::initializer_list<std::string_view> classNames) {
    std::vector<PowerPointViewUtils::WindowPtr> found;
    for (const auto& window : all) {
        if (std::find(classNames.begin(), classNames.end(), window->class_name) != classNames.end()) {
            found.push_back(window);
        }
    }
    return found;
}

// Asks is_kind_of and does not compare names, so that derived classes can match; findClassName
// accepts the exact name only.
PowerPointViewUtils::ViewPtr findKind(const PowerPointViewUtils::ViewPtr& root, std::string_view kind) {
    return platform::view::find_first(root, [kind](const View& view) { return view.is_kind_of(kind); });
}

PowerPointViewUtils::ViewPtr findClassName(const PowerPointViewUtils::ViewPtr& root,
                                           std::string_view className) {
    return platform::view::find_first(
        root, [className](const View& view) { return view.class_name() == className; });
}

}  // namespace

PowerPointViewUtils::PowerPointViewUtils(platform::view::WindowSource& windows,
                                         platform::view::AlertPresenter& alerts)
    : windows_(windows), alerts_(alerts) {}

bool PowerPointViewUtils::askToKeepPollActive(const models::Poll& poll) const {
    // The quiz flag wins over the number of questions. Otherwise none or one makes a "poll", and
    // two or more a "survey".
    const std::string noun = poll.isQuiz ? "quiz" : poll.questions.size() < 2 ? "poll" : "survey";
    platform::view::Alert alert;
    alert.messageText = "Keep the ";
    alert.messageText.append(noun).append(" active?");
    alert.informativeText = "Would you like to keep the ";
    alert.informativeText.append(noun).append(" active so that participants can continue to vote?");
    alert.buttons = {"Yes", "No"};
    // The result is a button's index, so "Yes" must stay first in the list. Both index 1 and no
    // value, as from a dismissed alert, compare unequal to 0 and give false.
    return alerts_.run_modal(alert) == std::optional<std::size_t>(0);
}

const platform::log::Logger& PowerPointViewUtils::log() {
    static const platform::log::Logger logger("PowerPointViewUtils");
    return logger;
}

std::vector<PowerPointViewUtils::WindowPtr> PowerPointViewUtils::windows() const {
    return windows_.windows();
}

std::vector<PowerPointViewUtils::WindowPtr> PowerPointViewUtils::documentWindows() const {
    return windowsOfClass(windows(), {kDocumentWindowClass});
}

PowerPointViewUtils::WindowPtr PowerPointViewUtils::activeDocumentWindow() const {
    // The temporary list lives until the loop ends, and returning the window copies its shared
    // pointer, so the result outlasts the list.
    for (const auto& window : documentWindows()) {
        if (window->is_key) {
            return window;
        }
    }
    // Reached when no document window is the key one, for instance while another kind of window
    // has the focus.
    return nullptr;
}

PowerPointViewUtils::WindowPtr PowerPointViewUtils::documentWindow(std::int64_t hash,
                                                                   const std::vector<WindowPtr>& documents) {
    for (const auto& window : documents) {
        if (window->hash == hash) {
            return window;
        }
    }
    return nullptr;
}

// The caller names the window by hash, which is looked up among the present document windows, so
// one that has since gone gives null.
PowerPointViewUtils::ViewPtr PowerPointViewUtils::findStackView(std::int64_t inWindow) const {
    const auto window = documentWindow(inWindow, documentWindows());
    if (!window) {
        log().error("Unable to find document window.");
        return nullptr;
    }
    if (!window->content_view) {
        log().error("Unable to get content view of window.");
        return nullptr;
    }
    // A content view without a stack view gives null with no log line, unlike the two cases above.
    return findKind(window->content_view, platform::view::kStackViewClass);
}

PowerPointViewUtils::ViewPtr PowerPointViewUtils::findSplitView(std::int64_t inWindow) const {
    const auto window = documentWindow(inWindow, documentWindows());
    if (!window) {
        log().error("Unable to find document window. Sidebar will not work.");
        return nullptr;
    }
    if (!window->content_view) {
        log().error("Unable to get content view of window. Sidebar will not work.");
        return nullptr;
    }
    return findKind(window->content_view, platform::view::kSplitViewClass);
}

// With a caption only the title counts, whatever the window's class, and a caption that matches
// nothing does not fall back to the search by class.
PowerPointViewUtils::ViewPtr PowerPointViewUtils::findSlideShowView(
    const std::optional<std::string>& caption) const {
    // One copy of the list serves both the search and the dump, so the log shows the very windows
    // that were searched.
    const auto all = windows();
    std::vector<WindowPtr> candidates;
    if (caption) {
        log().info("OnSlideShowBegin looking for window: " + *caption);
        for (const auto& window : all) {
            if (window->title == *caption) {
                candidates.push_back(window);
            }
        }
    } else {
        candidates = windowsOfClass(all, {kShowWindowClass, kSlideShowBrowseWindowClass});
    }
    if (candidates.empty()) {
        log().error("Unable to find slide show window. Tavit will not run in presentation.");
        dumpWindows(all);
        return nullptr;
    }
    // Only the first candidate is tried, even if a later one holds the view. The reference points
    // into that window, which candidates keeps alive until the return.
    const auto& contentView = candidates.front()->content_view;
    if (!contentView) {
        log().error("Unable to get content view of slide show window. Tavit will not run in presentation.");
        return nullptr;
    }
    if (auto view = findClassName(contentView, kSlideShowViewClass)) {
        return view;
    }
    log().error([&] {
        return std::string(
                   "Unable to find inner view of slide show window. Tavit will not run in presentation. "
                   "Available subviews: ")
            .append(platform::view::describe(contentView->subviews()));
    });
    return nullptr;
}

PowerPointViewUtils::ViewPtr PowerPointViewUtils::findPresenterView() const {
    const auto all = windows();
    const auto candidates = windowsOfClass(all, {kPresenterWindowClass});
    if (candidates.empty()) {
        log().warning(
            "Unable to find presenter window. Tavit will not use presenter mode for configuration purposes.");
        dumpWindows(all);
        return nullptr;
    }
    const auto& contentView = candidates.front()->content_view;
    if (!contentView) {
        log().warning(
            "Unable to get content view of presenter window. Tavit will not use presenter mode for "
            "configuration purposes.");
        return nullptr;
    }
    // The count lives outside the recursion and stands at 2 after a successful search; without
    // this reset the next search would return the first stack view it meets.
    presenterStackViewCount = 0;
    if (auto view = findPresenterInnerView(contentView)) {
        return view;
    }
    log().warning([&] {
        return std::string(
                   "Unable to find inner view of presenter window. Tavit will not use presenter mode for "
                   "configuration purposes. Available subviews: ")
            .append(platform::view::describe(contentView->subviews()));
    });
    return nullptr;
}

// The third view named exactly as the platform's stack view, in pre-order from `view` itself: the
// presenter window nests its stack views so, and subclasses of another name are not part of that pattern.
PowerPointViewUtils::ViewPtr PowerPointViewUtils::findPresenterInnerView(const ViewPtr& view) {
    if (view->class_name() == platform::view::kStackViewClass) {
        // The count is of stack views already passed, so 2 means that this is the third. With A
        // holding B holding C, A raises it to 1, B to 2, and C is returned.
        if (presenterStackViewCount == 2) {
            return view;
        }
        ++presenterStackViewCount;
    }
    // The count carries on across siblings too, so the three need not lie inside one another: a
    // stack view with two plain stack views side by side gives the second of those.
    for (const auto& subview : view->subviews()) {
        if (auto hit = findPresenterInnerView(subview)) {
            return hit;
        }
    }
    return nullptr;
}

PowerPointViewUtils::ViewPtr PowerPointViewUtils::findPresenterMirrorView() const {
    // The list from windows() is a temporary; candidates holds shared pointers of its own, so the
    // window and its content view stay valid below.
    const auto candidates = windowsOfClass(windows(), {kPresenterWindowClass});
    if (candidates.empty()) {
        log().warning("Unable to find presenter window for mirror view.");
        return nullptr;
    }
    const auto& contentView = candidates.front()->content_view;
    if (!contentView) {
        log().warning("Unable to get content view of presenter window for mirror view.");
        return nullptr;
    }
    // Looks for the mirror by its own class name, so this search does not depend on the stack view
    // count that findPresenterView uses.
    if (auto view = findClassName(contentView, kPresenterMirrorViewClass)) {
        return view;
    }
    log().warning("Unable to find PPTPresenterMirrorView. Wall will not be shown on presenter mirror.");
    return nullptr;
}

// Lists windows of every class, so that the log shows which names were there when the expected one
// was not. findPresenterView calls it as well, and its lines then carry the same
// "OnSlideShowBegin" text.
void PowerPointViewUtils::dumpWindows(const std::vector<WindowPtr>& windows) {
    for (const auto& window : windows) {
        log().info("OnSlideShowBegin window: " + window->class_name);
        // A window may have no content view, and its class name is still worth a line.
        if (window->content_view) {
            log().info("  content view: " + window->content_view->class_name());
        }
    }
}

}  // namespace tavit::addin::views
