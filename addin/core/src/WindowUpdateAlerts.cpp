/*
 * Supplies what an update alert needs from the running application: a window to attach to, the
 * application's name and the sheet itself. The answer comes back through a completion as a button
 * index.
 */
#include "tavit/addin/core/WindowUpdateAlerts.h"

#include "tavit/addin/views/PowerPointViewUtils.h"

namespace tavit::addin::core {

WindowUpdateAlerts::WindowUpdateAlerts(common::environment::Bundle mainBundle,
                                       std::shared_ptr<platform::view::AlertSheets> sheets,
                                       const views::PowerPointViewUtils& views)
    : mainBundle_(std::move(mainBundle)), sheets_(std::move(sheets)), views_(views) {}

UpdateAlerts::Window WindowUpdateAlerts::mainWindow() {
    // Prefers the active document window and falls back to the first open one; with no documents
    // the result is null.
    if (Window key = views_.activeDocumentWindow())
        return key;
    const std::vector<views::PowerPointViewUtils::WindowPtr> documents = views_.documentWindows();
    return documents.empty() ? nullptr : documents.front();
}

std::optional<std::string> WindowUpdateAlerts::applicationName() {
    if (std::optional<std::string> name = mainBundle_.infoString("CFBundleDisplayName"))
        return name;
    return mainBundle_.infoString("CFBundleName");
}

void WindowUpdateAlerts::beginSheet(const Alert& alert, const Window& window, Completion completion) {
    // The completion is not called on this path, so a caller must not count on an answer.
    if (!sheets_ || !window) {
        return;
    }
    platform::view::Alert shown;
    shown.messageText = alert.messageText;
    shown.informativeText = alert.informativeText;
    shown.buttons = alert.buttons;
    shown.style = alert.style == Alert::Style::warning ? platform::view::Alert::Style::warning
                                                       : platform::view::Alert::Style::informational;
    // One past the last button stands for "no button": with two buttons, 0 and 1 are answers and 2
    // means the sheet closed without one.
    const std::size_t noButton = alert.buttons.size();
    sheets_->begin_sheet(shown, *window,
                         [completion = std::move(completion), noButton](std::optional<std::size_t> answer) {
                             if (completion)
                                 completion(answer.value_or(noButton));
                         });
}

}  // namespace tavit::addin::core
