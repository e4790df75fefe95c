#include "tavit/crash/Dsn.h"

#include "tavit/http/Url.h"

namespace tavit::platform::crash {

std::optional<Dsn> Dsn::parse(std::string_view text) {
    const auto parts = http::parse_url(text);
    if (!parts || (parts->scheme != "https" && parts->scheme != "http") || parts->user.empty() ||
        parts->host.empty() || !parts->query.empty()) {
        return std::nullopt;
    }
    std::string path = parts->path;
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return std::nullopt;
    }
    Dsn dsn;
    dsn.project_id_ = path.substr(slash + 1);
    dsn.prefix_ = path.substr(0, slash);
    dsn.public_key_ = parts->user;
    // An IPv6 literal needs its brackets back, whether or not the parser kept them.
    const bool bare_ipv6 = parts->host.find(':') != std::string::npos && !parts->host.starts_with("[");
    const std::string host = bare_ipv6 ? "[" + parts->host + "]" : parts->host;
    dsn.origin_ = parts->scheme + "://" + host + (parts->port.empty() ? "" : ":" + parts->port);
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
