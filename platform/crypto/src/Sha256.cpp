#include "tavit/crypto/Sha256.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "Sodium.h"

namespace tavit::platform::crypto {

struct Sha256::State {
    crypto_hash_sha256_state sodium;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    detail::ensureSodium();
    crypto_hash_sha256_init(&state_->sodium);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(&state_->sodium, static_cast<const unsigned char*>(data), size);
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    crypto_hash_sha256_final(&state_->sodium, digest.data());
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
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        if (count == 0)
            break;
        hash.update(buffer.data(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    return hash.finish();
}

}  // namespace tavit::platform::crypto
