/*
 * Answers questions about the network and URLs without sending anything, and holds no state
 * between calls. One check looks at the machine's interfaces, another parses a URL and classifies
 * its host, and the remaining two interpret a libcurl result code once a transfer has failed.
 * Apart from the interface check, results depend on the arguments alone.
 */
#include "Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <strings.h>

#include <memory>

namespace tavit::platform::http::detail {

bool has_network_interface() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return true;  // unknown: let the transfer find out
    }
    // Frees the whole list on both returns below; entries point into it, so none may outlive this
    // owner.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // IFF_UP alone means enabled by configuration; IFF_RUNNING adds that the link is
        // operational. An entry can come without an address, so the null test must precede the
        // family test.
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) &&
            entry->ifa_addr != nullptr &&
            (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6)) {
            return true;
        }
    }
    return false;
}

namespace {

bool is_loopback_host(std::string host) {
    // inet_pton takes no brackets, so "[::1]" is cut to "::1" here; "[]" is too short and stays as
    // it is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (::strcasecmp(host.c_str(), "localhost") == 0) {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

UrlCheck check_url(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    // With flags 0 no scheme is guessed, so "example.com/x" fails here as bad_url.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return {UrlErrorCode::bad_url, false};
    }
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    // A part that could not be read leaves its pointer null, which the owner then skips; the tests
    // below rely on that null.
    std::unique_ptr<char, decltype(&curl_free)> scheme_owner(scheme, &curl_free);
    std::unique_ptr<char, decltype(&curl_free)> host_owner(host, &curl_free);
    if (scheme == nullptr || (::strcasecmp(scheme, "https") != 0 && ::strcasecmp(scheme, "http") != 0)) {
        return {UrlErrorCode::unsupported_url, false};
    }
    if (host == nullptr || *host == '\0') {
        return {UrlErrorCode::bad_url, false};
    }
    return {std::nullopt, is_loopback_host(host)};
}

UrlErrorCode url_error_code(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return UrlErrorCode::unsupported_url;
        case CURLE_URL_MALFORMAT:
            return UrlErrorCode::bad_url;
        case CURLE_COULDNT_RESOLVE_HOST:
            return UrlErrorCode::cannot_find_host;
        case CURLE_COULDNT_CONNECT:
            return UrlErrorCode::cannot_connect_to_host;
        case CURLE_OPERATION_TIMEDOUT:
            return UrlErrorCode::timed_out;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return UrlErrorCode::network_connection_lost;
        case CURLE_TOO_MANY_REDIRECTS:
            return UrlErrorCode::http_too_many_redirects;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
            return UrlErrorCode::bad_server_response;
        case CURLE_PEER_FAILED_VERIFICATION:
            return UrlErrorCode::server_certificate_untrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return UrlErrorCode::secure_connection_failed;
        case CURLE_WRITE_ERROR:
            return UrlErrorCode::cannot_write_to_file;
        case CURLE_ABORTED_BY_CALLBACK:
            return UrlErrorCode::cancelled;
        // Unlisted codes land here, CURLE_OK included, so call this only for a failure.
        default:
            return UrlErrorCode::unknown;
    }
}

bool may_resend_on_new_connection(std::string_view method, CURLcode code, bool connection_reused,
                                  bool answer_begun) {
    // Narrower than network_connection_lost above: CURLE_PARTIAL_FILE is left out because part of
    // an answer had already arrived.
    const bool lost = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
    // The method comparison is case-sensitive. CURLE_RECV_ERROR on a reused connection before any
    // answer gives true for "GET", but false for "POST" or "get".
    return lost && connection_reused && !answer_begun && (method == "GET" || method == "HEAD");
}

}  // namespace tavit::platform::http::detail
