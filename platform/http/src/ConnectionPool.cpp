#include "ConnectionPool.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <stdexcept>

#include "CurlGlobal.h"
#include "tavit/http/IoThread.h"

namespace tavit::platform::http::detail {

namespace {

X509_STORE* make_anchors(const TlsTrust& trust) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    if (!store) {
        throw std::bad_alloc();
    }
    if (trust.system_anchors && X509_STORE_set_default_paths(store.get()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("the system's certificate authorities cannot be read");
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(
        BIO_new_mem_buf(trust.extra_anchors_pem.data(), static_cast<int>(trust.extra_anchors_pem.size())),
        &BIO_free);
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) {
        const int ok = X509_STORE_add_cert(store.get(), certificate);
        X509_free(certificate);
        if (ok != 1) {
            ERR_clear_error();
            throw std::runtime_error("a trust anchor cannot be added");
        }
        ++added;
    }
    // The loop ends on the "no start line" error at the end of the text.
    ERR_clear_error();
    if (added == 0 && !trust.extra_anchors_pem.empty()) {
        throw std::invalid_argument("the extra trust anchors hold no PEM certificate");
    }
    return store.release();
}

}  // namespace

ConnectionPool::ConnectionPool(const TlsTrust& trust) {
    if (!trust.system_anchors || !trust.extra_anchors_pem.empty()) {
        anchors_ = make_anchors(trust);
    }
    ensure_curl_initialised();
    share_ = curl_share_init();
    if (share_ == nullptr) {
        X509_STORE_free(anchors_);
        throw std::bad_alloc();
    }
    // One thread uses the share (the I/O thread), so it needs no lock functions.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionPool::~ConnectionPool() {
    curl_share_cleanup(share_);
    X509_STORE_free(anchors_);
}

std::shared_ptr<ConnectionPool> make_connection_pool(const TlsTrust& trust) {
    return std::make_shared<ConnectionPool>(trust);
}

}  // namespace tavit::platform::http::detail
