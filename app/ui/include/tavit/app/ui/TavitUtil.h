// The pages of the maker's public web site that the app opens: the contact form (from the main menu, the
// error view and the application menu) and the help centres.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/log/Logger.h"
#include "tavit/url/Url.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::app::ui {

class TavitUtil {
  public:
    // `publicSite`: the site's origin ("https://host", no trailing slash); `log` empty: a logger labelled
    // "TavitUtil".
    TavitUtil(std::string publicSite, std::shared_ptr<platform::workspace::Workspace> workspace,
              std::optional<platform::log::Logger> log = std::nullopt);

    // Opens the contact form in the default browser; the browser's answer is not reported. The logs text
    // is not forwarded: the form is always opened without it.
    void openContactSupportPage(const std::optional<std::string>& withAttachedLogs = std::nullopt) const;

    // "<site>/contact?how_can_we_help=technical&utm_source=tavit-for-mac#support". Given logs, their UTF-8
    // bytes in standard Base64 go into a "logs" item between the two.
    platform::url::Url contactSupportPageUrl(const std::optional<std::string>& logs) const;
    platform::url::Url helpCenterUrl() const;
    platform::url::Url powerPointHelpCenterUrl() const;
    // The page for an add-in that a managed profile disables.
    platform::url::Url disabledAddinHelpUrl() const;

    platform::workspace::Workspace& workspace() const { return *workspace_; }

  private:
    platform::url::Url page(const std::string& path) const;

    std::string publicSite_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    platform::log::Logger log_;
};

}  // namespace tavit::app::ui
