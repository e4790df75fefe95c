// ZIP archives (libzip): entries read by exact name, streamed in blocks with their CRC-32 checked; whole
// archives unpacked into a folder that no entry can leave; archives written in one go, made from a folder,
// or opened to add files.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Not a libzip code: an archive that unpacking refuses because it holds more entries, or would write
    // more bytes, than its limits allow.
    static constexpr int kTooLarge = -2;
    int code() const { return code_; }

  private:
    int code_;
};

// What unpacking an archive may cost at most.
struct UnpackLimits {
    std::size_t max_entries = 10000;
    // Uncompressed bytes of every file and link together.
    std::uint64_t max_total_size = std::uint64_t{1} << 30;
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
    // file system's failures; what was unpacked before a failure stays. An archive with more entries than
    // `limits` allow, or whose entries declare more bytes in all, is refused (ZipError::kTooLarge) before
    // anything is written; so is one whose data turns out longer than declared, once the limit is reached.
    void unpack(const std::filesystem::path& destination, const UnpackLimits& limits = {}) const;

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

// Makes a new archive at `path` of everything below the folder `root`, at paths relative to it (the
// root's own name is no part of them): a folder entry ("name/") for every folder and a deflated entry for
// every regular file, walked in name order; links and other special files are left out. Every file is
// read before anything is written, so an unreadable file fails the creation and names its path.
// Refuses an existing item at `path` (ZipError with ZIP_ER_EXISTS), never replacing it, and a missing
// root (std::filesystem::filesystem_error). An empty root gives no file at all, as libzip writes none.
void create_archive_from_folder(const std::filesystem::path& path, const std::filesystem::path& root);

// An existing archive opened to add files. The additions reach the file only on commit(); an updater
// dropped without a commit leaves the file as it was.
class ZipUpdater {
  public:
    // Throws ZipError when the file is missing or not an archive.
    static ZipUpdater open(const std::filesystem::path& path);

    ZipUpdater(ZipUpdater&&) noexcept;
    ZipUpdater& operator=(ZipUpdater&&) noexcept;
    ~ZipUpdater();

    // Reads the regular file at `file` now, whole, in blocks of `block_size` bytes, and adds it deflated
    // under `name`, replacing an entry of that name. Reading at once means a failure shows here, for this
    // file, rather than at commit() for the whole archive. Throws std::filesystem::filesystem_error
    // (EACCES when reading is not permitted) or ZipError.
    void add_file(const std::string& name, const std::filesystem::path& file, std::size_t block_size = 16384);

    // Writes the archive with what was added so far. Throws ZipError; the updater is spent either way.
    void commit();

  private:
    struct Handle;
    explicit ZipUpdater(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
};

}  // namespace tavit::platform::zip
