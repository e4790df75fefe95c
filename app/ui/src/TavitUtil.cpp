#include "tavit/app/ui/TavitUtil.h"

#include <cctype>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/base64/Base64.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::app::ui {

namespace {

// A query item's value as URL components write it: what may stand in a query stays, and so do the
// delimiters of the items, except "&", "=", "+" and "#", which would change what the query says.
std::string queryValue(std::string_view text) {
    return platform::url::percent_encode(text, [](unsigned char c) {
        return std::isalnum(c) != 0 ||
               std::string_view("-._~!$'()*,;:@/?").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

platform::url::Url parsed(const std::string& text) {
    auto url = platform::url::Url::parse(text);
    if (!url) {
        // The site is a configuration value: a malformed one is a build fault, not a run-time condition.
        throw std::invalid_argument("Not a URL: " + text);
    }
    return *std::move(url);
}

}  // namespace

TavitUtil::TavitUtil(std::string publicSite, std::shared_ptr<platform::workspace::Workspace> workspace,
                     std::optional<platform::log::Logger> log)
    : publicSite_(std::move(publicSite)),
      workspace_(std::move(workspace)),
      log_(log ? *std::move(log) : platform::log::Logger("TavitUtil")) {}

void TavitUtil::openContactSupportPage(const std::optional<std::string>& withAttachedLogs) const {
    (void)withAttachedLogs;
    const platform::url::Url url = contactSupportPageUrl(std::nullopt);
    log_.debug("Opening URL " + url.string());
    workspace_->open_url(url);
}

platform::url::Url TavitUtil::contactSupportPageUrl(const std::optional<std::string>& logs) const {
    auto components = platform::url::UrlComponents::parse(publicSite_ + "/contact#support");
    if (!components) {
        throw std::invalid_argument("Not a URL: " + publicSite_);
    }
    std::string query = "how_can_we_help=technical";
    if (logs) {
        const std::vector<std::uint8_t> bytes(logs->begin(), logs->end());
        query.append("&logs=").append(queryValue(platform::base64::encode(bytes)));
    }
    query.append("&utm_source=tavit-for-mac");
    components->query = std::move(query);
    return parsed(components->string().value_or(""));
}

platform::url::Url TavitUtil::page(const std::string& path) const {
    return parsed(publicSite_ + path);
}

platform::url::Url TavitUtil::helpCenterUrl() const {
    return page("/support/tfm/help-center");
}

platform::url::Url TavitUtil::powerPointHelpCenterUrl() const {
    return page("/support/tfm/powerpoint-help-center");
}

platform::url::Url TavitUtil::disabledAddinHelpUrl() const {
    return page("/support/tfm/001-disabled-addin");
}

}  // namespace tavit::app::ui
