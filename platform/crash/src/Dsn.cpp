/*
 * Splits a DSN URL into origin, path prefix, project id and public key, from which the endpoint
 * URLs and the authentication header are then joined.
 */
#include "tavit/crash/Dsn.h"

#include "tavit/url/Url.h"

namespace tavit::platform::crash {

std::optional<Dsn> Dsn::parse(std::string_view text) {
    const auto url = url::Url::parse(text);
    if (!url || !(url->has_scheme("https") || url->has_scheme("http")) || !url->user() ||
        url->user()->empty() || !url->host() || url->host()->empty() || url->query() || url->fragment()) {
        return std::nullopt;
    }
    // Trailing slashes go first, so that the last one left precedes the project id; a path of
    // slashes alone ends up empty and is refused.
    std::string path = url->path();
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return std::nullopt;
    }
    Dsn dsn;
    // "/a/b/42" gives project "42" and prefix "/a/b"; "/42" gives an empty prefix.
    dsn.project_id_ = path.substr(slash + 1);
    dsn.prefix_ = path.substr(0, slash);
    dsn.public_key_ = *url->user();
    const std::string scheme = url->has_scheme("https") ? "https" : "http";
    // The key is left out here, so the endpoint URLs do not carry it; auth_header() does.
    dsn.origin_ = scheme + "://" + *url->host() + (url->port() ? ":" + std::to_string(*url->port()) : "");
    return dsn;
}

std::string Dsn::store_url() const {
    return origin_ + prefix_ + "/api/" + project_id_ + "/store/";
}

std::string Dsn::envelope_url() const {
    return origin_ + prefix_ + "/api/" + project_id_ + "/envelope/";
}

std::string Dsn::auth_header() const {
    return "Sentry sentry_version=7, sentry_client=" + std::string(kClientName) + "/" +
           std::string(kClientVersion) + ", sentry_key=" + public_key_;
}

}  // namespace tavit::platform::crash
