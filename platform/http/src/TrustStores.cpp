#include "TrustStores.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/async/LaunchedThread.h"

namespace tavit::platform::http::detail {

namespace {

using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// Adds every certificate of `pem`; the number added, or -1 when one cannot be added.
int add_certificates(X509_STORE* store, const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                    &BIO_free);
    if (!input) {
        throw std::bad_alloc();
    }
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
        const int ok = X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
        if (ok != 1) {
            ERR_clear_error();
            return -1;
        }
        ++added;
    }
    // The loop ends on the "no start line" error at the end of the text.
    ERR_clear_error();
    return added;
}

// The number of well-formed certificate blocks of `pem`, up to the first block that is not PEM: each a block
// labelled as a certificate whose content is one DER value. Blocks of other kinds are passed over, as the
// reading of certificates does. Cheap: a certificate is not decoded here (decoding its key loads OpenSSL's
// decoders, milliseconds at the first session of a process); the store's build decodes each one.
int count_certificate_blocks(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                    &BIO_free);
    if (!input) {
        throw std::bad_alloc();
    }
    int blocks = 0;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    while (PEM_read_bio(input.get(), &name, &header, &data, &length) == 1) {
        const std::string_view label(name);
        if (label == PEM_STRING_X509 || label == PEM_STRING_X509_OLD) {
            const unsigned char* cursor = data;
            ASN1_SEQUENCE_ANY* value = d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, length);
            const bool whole = value != nullptr && cursor == data + length;
            sk_ASN1_TYPE_pop_free(value, ASN1_TYPE_free);
            blocks += whole ? 1 : 0;
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    // The loop ends on the "no start line" error at the end of the text.
    ERR_clear_error();
    return blocks;
}

// Null when the system's anchors cannot be read, an extra one cannot be added or extra anchors were given
// and none of them decodes.
X509_STORE* build_store(const TlsTrust& trust) {
    StorePtr store(X509_STORE_new(), &X509_STORE_free);
    if (!store) {
        return nullptr;
    }
    if (trust.system_anchors && X509_STORE_set_default_paths(store.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    const int added = add_certificates(store.get(), trust.extra_anchors_pem);
    if (added < 0 || (added == 0 && !trust.extra_anchors_pem.empty())) {
        return nullptr;
    }
    return store.release();
}

class Stores {
  public:
    ~Stores() {
        std::vector<async::LaunchedThread> builders;
        {
            std::lock_guard lock(mutex_);
            builders = std::move(builders_);
        }
        for (async::LaunchedThread& builder : builders) {
            builder.join();
        }
        for (auto& [key, entry] : entries_) {
            X509_STORE_free(entry.store);
        }
    }

    void prepare(const TlsTrust& trust) {
        std::lock_guard lock(mutex_);
        Entry& entry = entries_[key(trust)];
        if (entry.state != State::absent) {
            return;
        }
        entry.state = State::building;
        // Started by the process's launcher: a session's maker pays no thread start. TLS is never cleaned
        // up while a builder may still run (see keep_tls_until_exit).
        builders_.emplace_back([this, trust] { finish(trust, build_store(trust)); });
    }

    X509_STORE* acquire(const TlsTrust& trust) {
        std::unique_lock lock(mutex_);
        Entry& entry = entries_[key(trust)];
        if (entry.state == State::absent) {
            entry.state = State::building;
            lock.unlock();
            finish(trust, build_store(trust));
            lock.lock();
        }
        built_.wait(lock, [&entry] { return entry.state == State::built; });
        if (entry.store != nullptr) {
            X509_STORE_up_ref(entry.store);
        }
        return entry.store;
    }

  private:
    enum class State { absent, building, built };
    struct Entry {
        State state = State::absent;
        X509_STORE* store = nullptr;
    };
    using Key = std::pair<bool, std::string>;
    static Key key(const TlsTrust& trust) { return {trust.system_anchors, trust.extra_anchors_pem}; }

    void finish(const TlsTrust& trust, X509_STORE* store) {
        {
            std::lock_guard lock(mutex_);
            Entry& entry = entries_[key(trust)];
            entry.store = store;
            entry.state = State::built;
        }
        built_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable built_;
    // Node-based: an entry stays where it is while other trusts are added.
    std::map<Key, Entry> entries_;
    std::vector<async::LaunchedThread> builders_;
};

Stores& stores() {
    static Stores instance;
    return instance;
}

}  // namespace

void check_extra_anchors(const std::string& pem) {
    if (!pem.empty() && count_certificate_blocks(pem) == 0) {
        throw std::invalid_argument("the extra trust anchors hold no PEM certificate");
    }
}

void prepare_anchors(const TlsTrust& trust) {
    stores().prepare(trust);
}

X509_STORE* acquire_anchors(const TlsTrust& trust) {
    return stores().acquire(trust);
}

}  // namespace tavit::platform::http::detail
