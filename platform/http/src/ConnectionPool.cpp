#include "ConnectionPool.h"

#include <openssl/x509_vfy.h>

#include <memory>
#include <new>

#include "CurlGlobal.h"
#include "TrustStores.h"
#include "tavit/http/IoThread.h"

namespace tavit::platform::http::detail {

ConnectionPool::ConnectionPool(const TlsTrust& trust) : trust_(trust) {
    check_extra_anchors(trust_.extra_anchors_pem);
    // Before the stores' builder reads the anchors with TLS's code.
    keep_tls_until_exit();
    // The first connection takes the store; reading the system's bundle starts now, off the caller's thread.
    prepare_anchors(trust_);
}

CURLSH* ConnectionPool::share() {
    if (share_ == nullptr) {
        ensure_curl_initialised();
        share_ = curl_share_init();
        if (share_ == nullptr) {
            return nullptr;  // the transfer goes without a shared pool
        }
        // One thread uses the share (the I/O thread), so it needs no lock functions.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    return share_;
}

ConnectionPool::~ConnectionPool() {
    curl_share_cleanup(share_);
    X509_STORE_free(anchors_);
}

X509_STORE* ConnectionPool::anchors() {
    if (!anchors_taken_) {
        anchors_ = acquire_anchors(trust_);
        anchors_taken_ = true;
    }
    return anchors_;
}

std::shared_ptr<ConnectionPool> make_connection_pool(const TlsTrust& trust) {
    return std::make_shared<ConnectionPool>(trust);
}

}  // namespace tavit::platform::http::detail
