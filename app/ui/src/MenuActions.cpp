/*
 * Maps menu selectors to actions that open help pages, collect logs or open the support page. Each
 * action logs the clicked item's title before it hands the work to one of the two shared helpers.
 */
#include "tavit/app/ui/MenuActions.h"

#include <utility>

namespace tavit::app::ui {

MenuActions::MenuActions(std::shared_ptr<TavitUtil> tavitUtil, std::shared_ptr<GatherLogsUtil> gatherLogsUtil,
                         std::optional<platform::log::Logger> log)
    : tavitUtil_(std::move(tavitUtil)),
      gatherLogsUtil_(std::move(gatherLogsUtil)),
      log_(log ? *std::move(log) : platform::log::Logger("MenuActions")) {}

void MenuActions::logItemClicked(const MenuItem& sender) {
    log_.info("\"" + sender.title + "\" menu item clicked");
}

void MenuActions::showHelp(const MenuItem& sender) {
    logItemClicked(sender);
    tavitUtil_->workspace().open_url(tavitUtil_->helpCenterUrl());
}

void MenuActions::openHelpCenter(const MenuItem& sender) {
    logItemClicked(sender);
    tavitUtil_->workspace().open_url(tavitUtil_->powerPointHelpCenterUrl());
}

void MenuActions::downloadLogs(const MenuItem& sender) {
    logItemClicked(sender);
    gatherLogsUtil_->gatherLogs();
}

void MenuActions::contactSupport(const MenuItem& sender) {
    logItemClicked(sender);
    // No logs are attached from the menu, hence the empty optional.
    tavitUtil_->openContactSupportPage(std::nullopt);
}

// Returns true once a selector has been matched and its action called; an unknown selector does
// nothing, logs nothing and returns false.
bool MenuActions::perform(std::string_view selector, const MenuItem& sender) {
    if (selector == kShowHelp) {
        showHelp(sender);
    } else if (selector == kOpenHelpCenter) {
        openHelpCenter(sender);
    } else if (selector == kDownloadLogs) {
        downloadLogs(sender);
    } else if (selector == kContactSupport) {
        contactSupport(sender);
    } else {
        return false;
    }
    return true;
}

}  // namespace tavit::app::ui
