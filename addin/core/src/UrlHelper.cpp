/*
 * Builds the web addresses the add-in opens and the HTML page it shows when loading fails. Sidebar
 * and wall addresses start from the query items fixed at construction and add capabilities and an
 * optional branch. Queries are joined by appendEncoded() and attached to a base by urlWith(),
 * which throws if the result is not a URL. The error page carries a support link that holds its
 * own title, message and address as log text, and each piece of text is escaped for the place it
 * lands in.
 */
#include "tavit/addin/core/UrlHelper.h"

#include <cstdint>
#include <stdexcept>

#include "tavit/addin/webview/ClientCapabilities.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/system/Uuid.h"
#include "tavit/text/HtmlEscape.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::core {

namespace {

using platform::url::Url;
using QueryItem = UrlHelper::QueryItem;

constexpr const char* kUtmSource = "tavit-for-mac";

// Plain ranges are used, so the result does not depend on the locale and the bytes of non-ASCII
// UTF-8 characters are refused. What is refused gets percent-encoded: "a&b c" becomes "a%26b%20c".
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string encodedForQuery(const std::string& text) {
    return platform::url::percent_encode(text, isUnreserved);
}

// The name is encoded here but the value must arrive encoded. A raw "&" in a value would start a
// new parameter.
void appendEncoded(std::string& query, const std::string& name, const std::string& encodedValue) {
    if (!query.empty()) {
        query += '&';
    }
    query.append(encodedForQuery(name)).append("=").append(encodedValue);
}

// Keeps the order of the items: {"a", "1"} and {"b", "x y"} give "a=1&b=x%20y". No items give an
// empty string.
std::string encodedQuery(const std::vector<QueryItem>& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        appendEncoded(query, name, encodedForQuery(value));
    }
    return query;
}

// The URL of `base` (a deployment value or a fixed text) with `query` and `fragment`. A base that is
// not a URL is a fault of the build, not of any input.
Url urlWith(const std::string& base, const std::string& query,
            const std::optional<std::string>& fragment = {}) {
    auto components = platform::url::UrlComponents::parse(base);
    if (!components) {
        throw std::invalid_argument("Not a URL: " + base);
    }
    components->query = query;
    components->fragment = fragment;
    const auto text = components->string();
    auto url = text ? Url::parse(*text) : std::nullopt;
    if (!url) {
        throw std::invalid_argument("Not a URL: " + base);
    }
    return *url;
}

// Every slash becomes an underscore, so "feature/new-bar" is sent as "feature_new-bar". Other
// characters are left for the query encoding.
std::string branchName(const std::string& branch) {
    std::string name = branch;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// A JavaScript string literal of `text` that no character of it can leave.
std::string scriptString(const std::string& text) {
    return common::JSONWriter{.escapeForScript = true}.write(common::Json(text));
}

constexpr const char* kStyle = R"(html, body { width: 100%; height: 100%; margin: 0; }
.logo-container { display: flex; flex-direction: column; align-items: center; padding: 32px 0 0 0; }
.content-container { display: flex; flex-direction: column; height: 80%; align-items: center; justify-content: center; padding: 16px; }
h1 { color: #1A1A1A; text-align: center; font-family: Inter, sans-serif; font-size: 16px; font-weight: 500; line-height: 24px; margin: 8px 0 0 0; }
h2 { color: #525252; text-align: center; font-family: Inter, sans-serif; font-size: 14px; font-weight: 400; line-height: 24px; margin: 8px 0 0 0; }
button { width: 264px; border-radius: 8px; margin: 16px 0 0 0; padding: 12px 16px; font-family: Inter, sans-serif; font-size: 12px; }
button.primary { border: none; color: #FFFFFF; background-color: #198038; transition: background-color 200ms; }
button.primary:hover { background-color: #14662D; }
button.secondary { border: 1px solid #198038; color: #198038; background-color: #FFFFFF; transition: background-color 200ms; }
button.secondary:hover { background-color: #E0E0E0; }
.hinge { transform-origin: 43% 33%; animation: hinge 2s ease-in-out 1 forwards; }
@keyframes hinge { 0% { transform: rotate(0deg); } 30% { transform: rotate(60deg); } 50% { transform: rotate(30deg); } 70% { transform: rotate(45deg); } 100% { transform: rotate(40deg); } }
)";

// The class name ties the logo to the .hinge rule in kStyle, which swings it once for two seconds
// and leaves it tilted at 40 degrees. Renaming one without the other stops the animation.
constexpr const char* kLogo =
    R"(<svg class="hinge" width="64" height="32" viewBox="0 0 64 32" xmlns="http://www.w3.org/2000/svg" aria-label="Tavit">)"
    R"(<rect x="0" y="4" width="24" height="6" rx="3" fill="#198038"/><rect x="9" y="4" width="6" height="24" rx="3" fill="#198038"/>)"
    R"(<circle cx="40" cy="16" r="12" fill="none" stroke="#198038" stroke-width="6"/>)"
    R"(<rect x="56" y="4" width="6" height="24" rx="3" fill="#198038"/></svg>)";

constexpr const char* kIllustration =
    R"(<svg width="272" height="226" viewBox="0 0 272 226" xmlns="http://www.w3.org/2000/svg" aria-hidden="true">)"
    R"(<ellipse cx="136" cy="206" rx="120" ry="14" fill="#E0E0E0"/>)"
    R"(<rect x="40" y="24" width="192" height="136" rx="10" fill="#F4F4F4" stroke="#8D8D8D" stroke-width="4"/>)"
    R"(<rect x="40" y="24" width="192" height="24" rx="10" fill="#C6C6C6"/>)"
    R"(<circle cx="58" cy="36" r="5" fill="#8D8D8D"/><circle cx="74" cy="36" r="5" fill="#8D8D8D"/>)"
    R"(<path d="M112 84 L160 132 M160 84 L112 132" stroke="#198038" stroke-width="10" stroke-linecap="round"/>)"
    R"(<rect x="120" y="160" width="32" height="34" fill="#A8A8A8"/><rect x="92" y="190" width="88" height="10" rx="5" fill="#6F6F6F"/>)"
    R"(<circle cx="226" cy="54" r="14" fill="#24A148"/><circle cx="48" cy="176" r="9" fill="#42BE65"/></svg>)";

}  // namespace

// The host version joins marketing and project version with a dot: "1.4" and 27 give "1.4.27".
// These common items are stored unencoded and encoded each time an address is built.
UrlHelper::UrlHelper(common::environment::Environment environment, const std::string& instanceId,
                     const common::environment::AddinBuildInfo& buildInfo,
                     std::optional<config::GitBranches> branches, common::endpoints::WebAppOrigins sidebar,
                     common::endpoints::WebAppOrigins wall)
    : log_("UrlHelper"),
      environment_(environment),
      commonQueryItems_{
          {"instanceId", instanceId},
          {"platform", "mac"},
          {"hostVersion", buildInfo.marketingVersion + "." + std::to_string(buildInfo.projectVersion)}},
      branches_(std::move(branches)),
      sidebar_(std::move(sidebar)),
      wall_(std::move(wall)) {}

Url UrlHelper::sidebarUrl() const {
    std::string query = encodedQuery(commonQueryItems_);
    // Sent as written: the comma between the capabilities stays a comma.
    appendEncoded(query, "capabilities", webview::capabilitiesQueryValue(webview::allSidebarCapabilities));
    // The branch parameter is left out altogether when no sidebar branch is configured.
    if (branches_ && branches_->sidebar) {
        appendEncoded(query, "branch", encodedForQuery(branchName(*branches_->sidebar)));
    }
    return urlWith(sidebar_.of(environment_), query);
}

std::optional<Url> UrlHelper::wallUrl(const std::string& eventUuid, const std::string& sectionUuid,
                                      const std::optional<std::string>& clusterId) const {
    // The event id goes into the path without encoding, so this check is what keeps a slash or
    // question mark from changing the address. The section id needs no such check because it is
    // encoded as a query value.
    if (!platform::system::IsUuidText(eventUuid)) {
        log_.error("Unable to make the wall URL: the event id is not a UUID.");
        return std::nullopt;
    }
    // A copy, so the wall's extra items do not end up in the sidebar's query.
    std::vector<QueryItem> items = commonQueryItems_;
    items.emplace_back("integration", "powerpoint-desktop");
    items.emplace_back("section", sectionUuid);
    std::string query = encodedQuery(items);
    appendEncoded(query, "capabilities", webview::capabilitiesQueryValue(webview::allWallCapabilities));
    if (clusterId) {
        appendEncoded(query, "clusterId", encodedForQuery(*clusterId));
    }
    if (branches_ && branches_->wall) {
        appendEncoded(query, "branch", encodedForQuery(branchName(*branches_->wall)));
    }
    // The origin must come without a trailing slash, since the path added here begins with one.
    return urlWith(wall_.of(environment_) + "/event/" + eventUuid, query);
}

Url supportContactUrl(const std::string& publicSite, const std::optional<std::string>& logText) {
    std::vector<QueryItem> items{{"how_can_we_help", "technical"}, {"utm_source", kUtmSource}};
    if (logText) {
        // Base64 turns the log's bytes into plain ASCII. Its "+", "/" and "=" are then
        // percent-encoded by encodedQuery(), so a "+" cannot be read as a space.
        items.emplace_back(
            "logs", platform::base64::encode(std::vector<std::uint8_t>(logText->begin(), logText->end())));
    }
    return urlWith(publicSite + "/contact", encodedQuery(items), "support");
}

void openDownloadPage(const std::string& publicSite, platform::workspace::Workspace& workspace) {
    // The address is built before the workspace is called, so a publicSite that is not a URL
    // throws and nothing is opened.
    workspace.open_url(urlWith(publicSite + "/powerpoint-polling",
                               encodedQuery({{"utm_source", kUtmSource}, {"utm_medium", "app"}})));
}

// Returns a complete page with its style and images inline. It can throw, because the support link
// is built from publicSite.
std::string makeErrorPageHtml(const std::string& publicSite, const std::string& title,
                              const std::string& message, const std::optional<Url>& url) {
    // Uses the raw title and message: this text travels in a query, where HTML escapes would show
    // up as clutter in the log.
    std::string logText = "[" + title + "]\n" + message;
    if (url) {
        logText.append("\nURL: ").append(url->string());
    }
    const std::string escapedTitle = platform::text::escape_html(title);
    const std::string escapedMessage = platform::text::escape_html(message);
    const Url supportLink = supportContactUrl(publicSite, logText);

    // Only a web page is offered again: a failed "javascript:" or "file:" address must not be run or
    // opened by a click.
    std::string reloadButton;
    if (url && (url->has_scheme("http") || url->has_scheme("https"))) {
        // Two layers, in this order: scriptString() makes the address a JavaScript literal, then
        // escape_html() makes the whole statement fit the double-quoted attribute. The browser
        // undoes them in reverse, HTML first and then script. Swapping them would leave the
        // literal's own quotes free to end the attribute.
        reloadButton.append(R"(<button class="primary" onclick=")")
            .append(platform::text::escape_html(
                std::string("window.location.assign(").append(scriptString(url->string())).append(");")))
            .append(R"(">Reload Tavit</button>)");
    }
    // Present on every error page, also when there is no address to reload, and escaped in the
    // same two layers.
    const std::string supportButton =
        std::string(R"(<button class="secondary" onclick=")") +
        platform::text::escape_html(
            std::string("window.open(").append(scriptString(supportLink.string())).append(");")) +
        R"(">Contact support</button>)";

    std::string html = R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>ERROR: )";
    html.append(escapedTitle).append("</title><style>").append(kStyle).append("</style></head><body>");
    html.append(R"(<div class="logo-container">)").append(kLogo).append("</div>");
    html.append(R"(<div class="content-container">)").append(kIllustration);
    html.append("<h1>").append(escapedTitle).append("</h1>");
    html.append("<h2>").append(escapedMessage).append("</h2>");
    // For an absent or non-web address reloadButton is still empty and adds nothing.
    html.append(reloadButton).append(supportButton).append("</div></body></html>");
    return html;
}

}  // namespace tavit::addin::core
