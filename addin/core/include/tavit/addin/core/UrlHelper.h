// The addresses of the service's two web apps (the sidebar and the wall), the links to the maker's public
// web site (the support contact page and the product page), and the page a web view shows when it cannot
// load its web app.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/AddinBuildInfo.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/log/Logger.h"
#include "tavit/url/Url.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::core {

class UrlHelper {
  public:
    // One query item: name and value as written, before percent-encoding.
    using QueryItem = std::pair<std::string, std::string>;

    // `branches` counts only in stage; the initializer reads them in no other environment.
    UrlHelper(common::environment::Environment environment, const std::string& instanceId,
              const common::environment::AddinBuildInfo& buildInfo,
              std::optional<config::GitBranches> branches, common::endpoints::WebAppOrigins sidebar,
              common::endpoints::WebAppOrigins wall);

    platform::url::Url sidebarUrl() const;
    // Nullopt (logged) when `eventUuid` is not UUID text: it stands in the URL's path, and it comes from a
    // presentation's tags, which anyone who shares the file can write.
    std::optional<platform::url::Url> wallUrl(const std::string& eventUuid, const std::string& sectionUuid,
                                              const std::optional<std::string>& clusterId) const;

    const std::vector<QueryItem>& commonQueryItems() const { return commonQueryItems_; }
    const std::optional<config::GitBranches>& branches() const { return branches_; }

  private:
    platform::log::Logger log_;
    common::environment::Environment environment_;
    std::vector<QueryItem> commonQueryItems_;
    std::optional<config::GitBranches> branches_;
    common::endpoints::WebAppOrigins sidebar_;
    common::endpoints::WebAppOrigins wall_;
};

// `publicSite`: the origin of the maker's public web site (ServiceEndpoints::publicSite).
// The support contact page; with a log text, that text (UTF-8, then Base64) rides along as "logs".
platform::url::Url supportContactUrl(const std::string& publicSite,
                                     const std::optional<std::string>& logText);
// Opens the product page in the user's browser.
void openDownloadPage(const std::string& publicSite, platform::workspace::Workspace& workspace);
// The self-contained page a web view shows instead of its web app: the title and message, a button that
// reloads `url` (for an http or https URL only) and one that opens the support contact page with the
// failure's text.
std::string makeErrorPageHtml(const std::string& publicSite, const std::string& title,
                              const std::string& message, const std::optional<platform::url::Url>& url);

}  // namespace tavit::addin::core
