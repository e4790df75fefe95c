// The connection pool of one session (a libcurl share handle) and its trust anchors. Used only by the
// I/O thread while transfers run; the last owner frees it after every transfer using it has ended.
#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include "tavit/http/TlsTrust.h"

namespace tavit::platform::http::detail {

class ConnectionPool {
  public:
    // Throws std::invalid_argument when the trust's extra anchors hold no certificate.
    explicit ConnectionPool(const TlsTrust& trust);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Made on the first transfer (I/O thread only): making a session sets up nothing of libcurl's. Null
    // when libcurl cannot make one.
    CURLSH* share();
    // The anchors of the session's connections: the process's store for its trust, taken on the first
    // TLS connection (I/O thread only); null when they cannot be read.
    X509_STORE* anchors();

  private:
    TlsTrust trust_;
    CURLSH* share_ = nullptr;
    X509_STORE* anchors_ = nullptr;
    bool anchors_taken_ = false;
};

}  // namespace tavit::platform::http::detail
