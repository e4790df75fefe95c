// The errors of HTTP requests. A transport failure carries the URL-loading code of the platform (-999
// cancelled, -1001 timed out, -1004 cannot connect, -1009 offline ...), so that callers written against
// those codes keep working. The message never holds the URL: query strings may carry secrets.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavit::platform::http {

struct Response;

enum class UrlErrorCode : int {
    unknown = -1,
    cancelled = -999,
    bad_url = -1000,
    timed_out = -1001,
    unsupported_url = -1002,
    cannot_find_host = -1003,
    cannot_connect_to_host = -1004,
    network_connection_lost = -1005,
    http_too_many_redirects = -1007,
    not_connected_to_internet = -1009,
    bad_server_response = -1011,
    secure_connection_failed = -1200,
    server_certificate_untrusted = -1202,
    cannot_create_file = -3000,
    cannot_write_to_file = -3003,
};

// A short English description of a code ("the request timed out" ...).
const char* describe(UrlErrorCode code);

class HttpError : public std::runtime_error {
  public:
    enum class Kind {
        // The request did not complete: code() says why.
        transport,
        // An answer came with a status the request's validation refuses: status() and response().
        unacceptable_status,
        // The interceptor's adapt() failed: underlying() holds its exception.
        adaptation_failed,
        // The body is not what was asked for (not JSON ...).
        decoding_failed,
    };

    // `underlying`: the platform's own error behind the failure (the file system's error of a download
    // file that cannot be made or put into place), for callers that tell such causes apart.
    static HttpError transport(UrlErrorCode code, std::string url, const std::string& detail = {},
                               std::exception_ptr underlying = nullptr);
    static HttpError unacceptable_status(Response response);
    static HttpError adaptation_failed(std::string url, std::exception_ptr underlying);
    static HttpError decoding_failed(std::string url, const std::string& detail);

    Kind kind() const { return kind_; }
    // The URL-loading code of a transport error; unknown for the other kinds.
    UrlErrorCode code() const { return code_; }
    bool cancelled() const { return kind_ == Kind::transport && code_ == UrlErrorCode::cancelled; }
    // The refused status; 0 for the other kinds.
    int status() const;
    // The refused answer; null for the other kinds.
    const Response* response() const { return response_.get(); }
    const std::string& url() const { return url_; }
    // The failure behind an adaptation_failed error or a download file's transport error; null otherwise.
    std::exception_ptr underlying() const { return underlying_; }

  private:
    HttpError(Kind kind, UrlErrorCode code, std::string url, const std::string& message);

    Kind kind_;
    UrlErrorCode code_;
    std::string url_;
    std::shared_ptr<const Response> response_;
    std::exception_ptr underlying_;
};

}  // namespace tavit::platform::http
