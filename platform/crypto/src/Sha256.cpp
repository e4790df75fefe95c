/*
 * Computes SHA-256 digests through an OpenSSL context that each Sha256 object owns. A caller feeds
 * bytes with update and ends with finish; the two free functions wrap that sequence for a buffer
 * and for a file, which is read in pieces.
 */
#include "tavit/crypto/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tavit::platform::crypto {

// OpenSSL's digest, which uses the processor's SHA instructions where it has them.
struct Sha256::State {
    State() : context(EVP_MD_CTX_new()) {
        if (context == nullptr)
            throw std::bad_alloc();
        if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            // The destructor does not run when a constructor throws, so the context is freed by
            // hand.
            EVP_MD_CTX_free(context);
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    EVP_MD_CTX* context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

// Defined here because State is incomplete in the header, and destroying it through the unique_ptr
// needs the full type. A moved-from hash has no state and may only be assigned to or destroyed.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->context, data, size);
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    return digest;
}

Sha256Digest sha256(std::string_view data) {
    Sha256 hash;
    hash.update(data);
    return hash.finish();
}

Sha256Digest sha256_of_file(const std::filesystem::path& path) {
    const auto fail = [&path](int error) {
        throw std::filesystem::filesystem_error("cannot read the file", path,
                                                std::error_code(error, std::generic_category()));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    // Large enough that the system call costs vanish beside the hashing, small enough for any stack of
    // callers (a library update is tens of megabytes).
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::vector<unsigned char> buffer(kPiece);
    Sha256 hash;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        // A signal may interrupt a read before it delivers anything; that read is simply tried
        // again.
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno and the exception would then report
            // the wrong cause.
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        // End of file; an empty file gets here on the first read and yields the digest of no
        // bytes.
        if (count == 0)
            break;
        hash.update(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    return hash.finish();
}

}  // namespace tavit::platform::crypto
