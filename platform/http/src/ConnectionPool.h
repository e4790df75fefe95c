// The connection pool of one session (a libcurl share handle) and its trust anchors. Used only by the
// I/O thread while transfers run; the last owner frees it after every transfer using it has ended.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include "tavit/http/TlsTrust.h"

namespace tavit::platform::http::detail {

class ConnectionPool {
  public:
    explicit ConnectionPool(const TlsTrust& trust);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    CURLSH* share() const { return share_; }
    // The anchors of the session's connections; null: libcurl's own (the system's).
    X509_STORE* anchors() const { return anchors_; }

  private:
    CURLSH* share_ = nullptr;
    X509_STORE* anchors_ = nullptr;
};

}  // namespace tavit::platform::http::detail
