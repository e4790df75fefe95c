/*
 * Builds the exceptions with which requests fail, one factory for each kind of failure. A factory
 * composes the message first, since the base class takes it at construction, and then attaches
 * what the kind carries besides: the underlying exception or the refused response. Only transport
 * failures bring a specific code; the other kinds carry the unknown one.
 */
#include "tavit/http/HttpError.h"

#include "tavit/http/Response.h"
#include "tavit/result/ExceptionText.h"
#include "tavit/text/Quote.h"

namespace tavit::platform::http {

const char* describe(UrlErrorCode code) {
    switch (code) {
        case UrlErrorCode::cancelled:
            return "the request was cancelled";
        case UrlErrorCode::bad_url:
            return "the URL is malformed";
        case UrlErrorCode::timed_out:
            return "the request timed out";
        case UrlErrorCode::unsupported_url:
            return "the URL's scheme is not supported";
        case UrlErrorCode::cannot_find_host:
            return "the server's host name could not be resolved";
        case UrlErrorCode::cannot_connect_to_host:
            return "could not connect to the server";
        case UrlErrorCode::network_connection_lost:
            return "the network connection was lost";
        case UrlErrorCode::http_too_many_redirects:
            return "too many redirects";
        case UrlErrorCode::not_connected_to_internet:
            return "the machine is offline";
        case UrlErrorCode::bad_server_response:
            return "the server's answer is malformed";
        case UrlErrorCode::secure_connection_failed:
            return "no secure connection to the server could be made";
        case UrlErrorCode::server_certificate_untrusted:
            return "the server's certificate is not trusted";
        case UrlErrorCode::cannot_create_file:
            return "the download file cannot be created";
        case UrlErrorCode::cannot_write_to_file:
            return "the download file cannot be written";
        case UrlErrorCode::unknown:
            // Leaves the switch to share the final return, which also serves a value outside the
            // enumeration.
            break;
    }
    return "unknown error";
}

namespace {

// Gives the description, the code's number in parentheses and, unless the detail is empty, a colon
// and the quoted detail.
std::string transport_message(UrlErrorCode code, const std::string& detail) {
    std::string message = std::string(describe(code)) + " (" + std::to_string(static_cast<int>(code)) + ")";
    if (!detail.empty()) {
        message += ": " + text::quote(detail);
    }
    return message;
}

}  // namespace

HttpError::HttpError(Kind kind, UrlErrorCode code, std::string url, const std::string& message)
    : std::runtime_error(message), kind_(kind), code_(code), url_(std::move(url)) {}

HttpError HttpError::transport(UrlErrorCode code, std::string url, const std::string& detail,
                               std::exception_ptr underlying) {
    HttpError error(Kind::transport, code, std::move(url), transport_message(code, detail));
    error.underlying_ = std::move(underlying);
    return error;
}

HttpError HttpError::unacceptable_status(Response response) {
    // Read before the response is moved away below; the URL is copied into the error for the same
    // reason.
    const int status = response.status;
    HttpError error(Kind::unacceptable_status, UrlErrorCode::unknown, response.url,
                    "unacceptable status " + std::to_string(status));
    // Held through a shared pointer to const, so copies of the exception share one response, body
    // included.
    error.response_ = std::make_shared<const Response>(std::move(response));
    return error;
}

HttpError HttpError::adaptation_failed(std::string url, std::exception_ptr underlying) {
    HttpError error(Kind::adaptation_failed, UrlErrorCode::unknown, std::move(url),
                    "the request could not be adapted: " + text::quote(platform::exception_text(underlying)));
    error.underlying_ = std::move(underlying);
    return error;
}

// Keeps the detail as text only: no underlying exception is attached.
HttpError HttpError::decoding_failed(std::string url, const std::string& detail) {
    return HttpError(Kind::decoding_failed, UrlErrorCode::unknown, std::move(url),
                     "the answer could not be decoded: " + text::quote(detail));
}

// 0 stands for an error without a response; after a refused 404 this gives 404.
int HttpError::status() const {
    return response_ ? response_->status : 0;
}

}  // namespace tavit::platform::http
