/*
 * Builds ready-made secondary buttons for quitting, help, support and logs. Each factory pairs a
 * translated title with an action; learnMore passes on the action it is given, while the others
 * call a small coroutine here that sets off the work and then finishes.
 */
#include "tavit/app/ui/FixedActionButtons.h"

#include <utility>

#include "tavit/app/shell/Application.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/async/Task.h"

namespace tavit::app::ui {

namespace {

using shell::ActionButton;
using shell::AppButtonStyle;

// Quitting is spawned in the UI's scope and not awaited, so the button's own task ends at once.
// The context is taken by value, as the task may outlast the button's handler.
platform::async::Task<void> startQuitting(UiContext ui, shell::Application* application) {
    ui.scope.spawn(ui.main, shell::quitApp(*application));
    co_return;
}

platform::async::Task<void> openContactSupport(std::shared_ptr<TavitUtil> tavitUtil) {
    tavitUtil->openContactSupportPage(std::nullopt);
    co_return;
}

// Ends before the user has answered the save panel, since gatherLogs only spawns that work.
platform::async::Task<void> gather(std::shared_ptr<GatherLogsUtil> gatherLogsUtil) {
    gatherLogsUtil->gatherLogs();
    co_return;
}

}  // namespace

// The action captures just the application's address, so the application must outlive the button.
ActionButton FixedActionButtons::close(const Texts& texts, const UiContext& ui,
                                       shell::Application& application) {
    return ActionButton(texts(UiTexts::Buttons::close), AppButtonStyle::secondary, std::nullopt,
                        [ui, application = &application] { return startQuitting(ui, application); });
}

ActionButton FixedActionButtons::learnMore(const Texts& texts, ActionButton::Action openDisabledAddinHelp) {
    return ActionButton(texts(UiTexts::Buttons::learnMore), AppButtonStyle::secondary, std::nullopt,
                        std::move(openDisabledAddinHelp));
}

ActionButton FixedActionButtons::contactSupport(const Texts& texts, std::shared_ptr<TavitUtil> tavitUtil) {
    return ActionButton(texts(UiTexts::Buttons::contactSupport), AppButtonStyle::secondary, std::nullopt,
                        [tavitUtil = std::move(tavitUtil)] { return openContactSupport(tavitUtil); });
}

ActionButton FixedActionButtons::getLogs(const Texts& texts, std::shared_ptr<GatherLogsUtil> gatherLogsUtil) {
    return ActionButton(texts(UiTexts::Buttons::getLogs), AppButtonStyle::secondary, std::nullopt,
                        [gatherLogsUtil = std::move(gatherLogsUtil)] { return gather(gatherLogsUtil); });
}

}  // namespace tavit::app::ui
