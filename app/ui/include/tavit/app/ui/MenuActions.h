// The target of the application menu's own items: it logs each click, then opens a help page, gathers
// the logs or opens the contact form. The menu resource binds its items by the selector names below.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/app/ui/GatherLogsUtil.h"
#include "tavit/app/ui/TavitUtil.h"
#include "tavit/log/Logger.h"

namespace tavit::app::ui {

// The menu item that was chosen.
struct MenuItem {
    std::string title;
};

class MenuActions {
  public:
    static constexpr std::string_view kShowHelp = "showHelp:";
    static constexpr std::string_view kOpenHelpCenter = "openHelpCenter:";
    static constexpr std::string_view kDownloadLogs = "downloadLogs:";
    static constexpr std::string_view kContactSupport = "contactSupport:";

    // `log` empty: a logger labelled "MenuActions".
    MenuActions(std::shared_ptr<TavitUtil> tavitUtil, std::shared_ptr<GatherLogsUtil> gatherLogsUtil,
                std::optional<platform::log::Logger> log = std::nullopt);

    void showHelp(const MenuItem& sender);
    void openHelpCenter(const MenuItem& sender);
    void downloadLogs(const MenuItem& sender);
    void contactSupport(const MenuItem& sender);
    // Runs the action bound to `selector`; false for a selector that names none.
    bool perform(std::string_view selector, const MenuItem& sender);

    void logItemClicked(const MenuItem& sender);

  private:
    std::shared_ptr<TavitUtil> tavitUtil_;
    std::shared_ptr<GatherLogsUtil> gatherLogsUtil_;
    platform::log::Logger log_;
};

}  // namespace tavit::app::ui
