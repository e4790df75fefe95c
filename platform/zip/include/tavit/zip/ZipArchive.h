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
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tavit/result/Result.h"

namespace tavit::platform::zip {

// Why a step on an archive failed: libzip's error code (ZIP_ER_*) with libzip's own description of it, or
// one of the codes below.
class ZipError {
  public:
    // An entry that unpacking refuses because it would be written, or would point, outside the destination
    // folder.
    static constexpr int kUnsafeEntry = -1;
    // An archive that unpacking refuses because it holds more entries, or would write more bytes, than its
    // limits allow.
    static constexpr int kTooLarge = -2;
    // The file system refused what the step asked of it: system() holds its error, the text names the path.
    static constexpr int kFileSystem = -3;

    ZipError(int code, std::string text, std::error_code system = {})
        : code_(code), text_(std::move(text)), system_(system) {}
    // The file system's failure, with its text (which names the path).
    static ZipError of(const std::filesystem::filesystem_error& error) {
        return ZipError(kFileSystem, error.what(), error.code());
    }

    int code() const { return code_; }
    const std::string& text() const { return text_; }
    // The file system's error for kFileSystem; none otherwise.
    std::error_code system() const { return system_; }

  private:
    int code_;
    std::string text_;
    std::error_code system_;
};

// What value() of a failed ZipResult throws: std::system_error for the file system's failures,
// std::runtime_error for the others, each with the error's text.
[[noreturn]] void throw_error(const ZipError& error);

template <typename T>
using ZipResult = Result<T, ZipError>;

// What unpacking an archive may cost at most.
struct UnpackLimits {
    std::size_t max_entries = 10000;
    // Uncompressed bytes of every file and link together.
    std::uint64_t max_total_size = std::uint64_t{1} << 30;
};

class ZipArchive {
  public:
    // Opens an existing archive read-only; fails when the file is missing or not an archive.
    static ZipResult<ZipArchive> open_for_reading(const std::filesystem::path& path);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    // Whether an entry has exactly this name (case and separators as stored).
    bool contains(const std::string& name) const;

    using BlockConsumer = std::function<void(std::span<const std::byte> block)>;

    // Hands the entry's uncompressed bytes to `consumer` in blocks of at most `block_size` bytes, in order,
    // then checks the CRC-32 of the whole entry. An exception thrown by the consumer ends the extraction
    // and reaches the caller. Fails for a missing entry (ZIP_ER_NOENT), damaged or truncated data and a
    // CRC mismatch (after the blocks read so far were delivered).
    ZipResult<void> extract(const std::string& name, std::size_t block_size,
                            const BlockConsumer& consumer) const;

    // Unpacks every entry into `destination` (created with its parents when missing), checking each
    // entry's CRC-32. Files, folders and symbolic links (by their Unix mode) are made; an entry whose
    // normalised path is absolute or leaves `destination`, and a link whose target lies outside it, are
    // refused (ZipError::kUnsafeEntry). Nothing is written through a link or over an existing item, so
    // one entry cannot redirect another. The file system's failures are ZipError::kFileSystem; what
    // was unpacked before a failure stays. An archive with more entries than
    // `limits` allow, or whose entries declare more bytes in all, is refused (ZipError::kTooLarge) before
    // anything is written; so is one whose data turns out longer than declared, once the limit is reached.
    ZipResult<void> unpack(const std::filesystem::path& destination, const UnpackLimits& limits = {}) const;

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
// modes.
ZipResult<void> write_archive(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Makes a new archive at `path` of everything below the folder `root`, at paths relative to it (the
// root's own name is no part of them): a folder entry ("name/") for every folder and a deflated entry for
// every regular file, walked in name order; links and other special files are left out. Every file is
// read before anything is written, so an unreadable file fails the creation and names its path.
// Refuses an existing item at `path` (ZIP_ER_EXISTS), never replacing it, and a missing root
// (ZipError::kFileSystem). An empty root gives no file at all, as libzip writes none.
ZipResult<void> create_archive_from_folder(const std::filesystem::path& path,
                                           const std::filesystem::path& root);

// An existing archive opened to add files. The additions reach the file only on commit(); an updater
// dropped without a commit leaves the file as it was.
class ZipUpdater {
  public:
    // Fails when the file is missing or not an archive.
    static ZipResult<ZipUpdater> open(const std::filesystem::path& path);

    ZipUpdater(ZipUpdater&&) noexcept;
    ZipUpdater& operator=(ZipUpdater&&) noexcept;
    ~ZipUpdater();

    // Reads the regular file at `file` now, whole, in blocks of `block_size` bytes, and adds it deflated
    // under `name`, replacing an entry of that name. Reading at once means a failure shows here, for this
    // file, rather than at commit() for the whole archive. A file that cannot be read is
    // ZipError::kFileSystem (EACCES when reading is not permitted).
    ZipResult<void> add_file(const std::string& name, const std::filesystem::path& file,
                             std::size_t block_size = 16384);

    // Writes the archive with what was added so far; the updater is spent either way.
    ZipResult<void> commit();

  private:
    struct Handle;
    explicit ZipUpdater(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
};

}  // namespace tavit::platform::zip
