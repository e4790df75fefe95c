// Reading ZIP archives (libzip): entries by exact name, streamed in blocks with their CRC-32 checked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace tavit::platform::zip {

class ZipError : public std::runtime_error {
  public:
    // code: libzip's error code (ZIP_ER_*); the text is libzip's own description of it.
    ZipError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

class ZipArchive {
  public:
    // Opens an existing archive read-only. Throws ZipError when the file is missing or not an archive.
    static ZipArchive open_for_reading(const std::filesystem::path& path);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    // Whether an entry has exactly this name (case and separators as stored).
    bool contains(const std::string& name) const;

    using BlockConsumer = std::function<void(std::span<const std::byte> block)>;

    // Hands the entry's uncompressed bytes to `consumer` in blocks of at most `block_size` bytes, in order,
    // then checks the CRC-32 of the whole entry. An exception thrown by the consumer ends the extraction
    // and reaches the caller. Throws ZipError for a missing entry, damaged or truncated data and a CRC
    // mismatch (after the blocks read so far were delivered).
    void extract(const std::string& name, std::size_t block_size, const BlockConsumer& consumer) const;

  private:
    struct Handle;
    explicit ZipArchive(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
};

}  // namespace tavit::platform::zip
