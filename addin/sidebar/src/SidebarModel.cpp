/*
 * Copies the footer text to the pasteboard and shows a notice in its place for kNoticeDuration,
 * after which a spawned task puts the text back. The footer's own value serves as the state: as
 * long as it equals the notice, another copy is refused.
 */
#include "tavit/addin/sidebar/SidebarModel.h"

#include <utility>

#include "tavit/async/SleepFor.h"
#include "tavit/async/Task.h"

namespace tavit::addin::sidebar {

namespace {

// Puts the remembered line back once the notice has shown; a cancelled task leaves the footer alone.
platform::async::Task<void> restoreFooter(std::shared_ptr<SidebarModel> model, std::string remembered,
                                          platform::async::Clock* clock) {
    co_await platform::async::sleep_for(*clock, SidebarModel::kNoticeDuration);
    model->footer.set(std::move(remembered));
}

}  // namespace

std::shared_ptr<SidebarModel> SidebarModel::make(std::optional<SidebarModelEnvironment> environment) {
    return std::shared_ptr<SidebarModel>(new SidebarModel(std::move(environment)));
}

void SidebarModel::copySupportIdToClipboard() {
    const std::optional<std::string>& current = footer.get();
    // Without the notice test, a second click would copy the notice itself and remember it as the
    // text to restore.
    if (!environment_ || !current || *current == kSupportIdCopiedNotice) {
        return;
    }
    std::string remembered = *current;
    environment_->pasteboard.set_string(remembered);
    footer.set(std::string(kSupportIdCopiedNotice));
    // The task holds a shared_ptr to the model, which therefore outlives the wait.
    environment_->scope.spawn(environment_->main,
                              restoreFooter(shared_from_this(), std::move(remembered), &environment_->clock));
}

}  // namespace tavit::addin::sidebar
