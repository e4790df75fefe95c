// What the I/O thread asks of the machine's network and of URLs before and after a transfer.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "tavit/http/HttpError.h"

namespace tavit::platform::http::detail {

// An interface other than the loopback one is up and running.
bool has_network_interface();

struct UrlCheck {
    std::optional<UrlErrorCode> error;
    bool loopback = false;
};

// Whether libcurl can take the URL (absolute, http or https, with a host), and whether its host is the
// loopback one.
UrlCheck check_url(const std::string& url);

// The URL-loading code of a libcurl failure.
UrlErrorCode url_error_code(CURLcode code);

// A kept-alive connection that the server closed just as the request went out fails without an answer.
// As the platform's URL loading does, a GET or HEAD that failed so on a reused connection before any
// answer began is sent once more on a new connection; a request that may change something never is.
bool may_resend_on_new_connection(std::string_view method, CURLcode code, bool connection_reused,
                                  bool answer_begun);

}  // namespace tavit::platform::http::detail
