// SHA-256 over OpenSSL's digest (the processor's SHA instructions where it has them), in one call or fed
// piece by piece (a library file is hashed as it is read).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tavit::platform::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // Ends this hash; update and finish may not be called again.
    Sha256Digest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view data);
// The digest of a file's whole contents, read piece by piece so that a large file never sits in memory.
// Throws std::filesystem::filesystem_error when the file cannot be opened or read.
Sha256Digest sha256_of_file(const std::filesystem::path& path);

}  // namespace tavit::platform::crypto
