// ZIP archives (libzip): entries read by exact name, streamed in blocks with their CRC-32 checked; whole
// archives unpacked into a folder that no entry can leave; archives written in one go.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavit::platform::zip {

class ZipError : public std::runtime_error {
  public:
    // code: libzip's error code (ZIP_ER_*); the text is libzip's own description of it.
    ZipError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    // Not a libzip code: an entry that unpacking refuses because it would be written, or would point,
    // outside the destination folder.
    static constexpr int kUnsafeEntry = -1;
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

    // Unpacks every entry into `destination` (created with its parents when missing), checking each
    // entry's CRC-32. Files, folders and symbolic links (by their Unix mode) are made; an entry whose
    // normalised path is absolute or leaves `destination`, and a link whose target lies outside it, are
    // refused (ZipError::kUnsafeEntry). Nothing is written through a link or over an existing item, so
    // one entry cannot redirect another. Throws ZipError, or std::filesystem::filesystem_error for the
    // file system's failures; what was unpacked before a failure stays.
    void unpack(const std::filesystem::path& destination) const;

  private:
    struct Handle;
    explicit ZipArchive(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
};

struct ZipEntry {
    enum class Kind { file, directory, symbolic_link };
    std::string name;
    // A file's bytes or a link's target.
    std::string data;
    Kind kind = Kind::file;
};

// Writes `entries` in order into a new archive at `path` (replacing a file there), deflated, with Unix
// modes. Throws ZipError.
void write_archive(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

}  // namespace tavit::platform::zip
