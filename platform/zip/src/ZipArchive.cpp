/*
 * Reads, unpacks, writes and updates zip archives through libzip, handing failures back as
 * ZipResult values. A libzip handle is owned by a Handle struct or discarded by a local lambda, so
 * an abandoned operation drops its pending changes. Reading goes from an entry index through
 * read_entry to a sink in blocks, and a sink's failure stops the read. Unpacking walks folder
 * descriptors from the destination down instead of reopening full paths, and checks the links
 * again at the end. When writing, libzip reads the data at zip_close, so the buffers must outlive
 * that call.
 */
#include "tavit/zip/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace tavit::platform::zip {

namespace {

// For codes that come without an archive, such as those from zip_open. The ZipError is built
// before zip_error_fini, because the text from zip_error_strerror belongs to `error` and is
// released there.
ZipError errorOf(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ZipError result(code, zip_error_strerror(&error));
    zip_error_fini(&error);
    return result;
}

// The error belongs to an archive or an open entry, so this must run before that object is
// discarded or closed.
ZipError errorOf(zip_error_t* error) {
    return ZipError(zip_error_code_zip(error), zip_error_strerror(error));
}

// How a step hands a block on: its failure ends the reading.
using Sink = std::function<ZipResult<void>(std::span<const std::byte> block)>;

struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

namespace fs = std::filesystem;

// Owns one file descriptor. A failed open may be wrapped as it is: a negative value is kept for
// get() to show and is not closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swaps rather than closes: the descriptor held before moves into `other` and is closed when
    // `other` is destroyed. In unpack that closes the parent folder at the end of each step down.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The file system's failure at `path`, from errno.
ZipError refused(const char* what, const fs::path& path) {
    // Reads errno, so call it straight after the failing system call, before anything else can
    // overwrite it.
    return ZipError::of(fs::filesystem_error(what, path, std::error_code(errno, std::generic_category())));
}

// For std::filesystem calls, which report through an error_code and not through errno.
ZipError refused(const char* what, const fs::path& path, std::error_code error) {
    return ZipError::of(fs::filesystem_error(what, path, error));
}

ZipError unsafe(const std::string& name, const char* why) {
    return ZipError(ZipError::kUnsafeEntry, "The entry " + name + " " + why + ".");
}

// Opens the folder `name` inside `parent` without following a link, making it first when `create`.
ZipResult<Fd> open_folder(const Fd& parent, const std::string& name, bool create, const fs::path& shown) {
    // EEXIST is accepted because several entries share parent folders and archives may list a
    // folder after its files. What exists may still be a file or a link; the openat below refuses
    // both through O_DIRECTORY and O_NOFOLLOW.
    if (create && ::mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return platform::fail(refused("cannot create the folder", shown));
    Fd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return platform::fail(refused("cannot open the folder", shown));
    return folder;
}

// Expects a lexically normalised relative path, in which ".." can stand only at the front, so
// looking at the first component is enough. For example "a/../../b" normalises to "../b" and
// leaves, while "a/../b" becomes "b" and stays. An empty path counts as leaving.
bool leaves(const fs::path& normalised) {
    return normalised.empty() || normalised.is_absolute() || normalised.has_root_name() ||
           *normalised.begin() == "..";
}

// Loops because write may take less than it was given: of 65536 bytes with 40000 taken, the next
// round offers the remaining 25536. On false, errno still holds the cause for refused().
bool write_all(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A signal came before anything was written; the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Hands the entry at `index` to `consumer` block by block until libzip reports the end. A block
// may be shorter than `block_size`, and its span is valid only during the call, since the next
// read reuses the buffer.
ZipResult<void> read_entry(zip_t* archive, zip_uint64_t index, std::size_t block_size, const Sink& consumer) {
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive, index, 0));
    if (!file) {
        return platform::fail(errorOf(zip_get_error(archive)));
    }
    // At least one byte: a read into an empty buffer would return 0, which the loop takes for the
    // end of the entry.
    std::vector<std::byte> buffer(block_size == 0 ? 1 : block_size);
    while (true) {
        // libzip checks the CRC-32 when the last byte has been read: the read that would go past the end
        // fails with ZIP_ER_CRC then.
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            return platform::fail(errorOf(zip_file_get_error(file.get())));
        }
        if (n == 0) {
            return {};
        }
        // A consumer's failure is passed on unchanged and ends the reading; the entry is closed by
        // `file` on this path too.
        if (ZipResult<void> taken =
                consumer(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(n)));
            !taken)
            return taken;
    }
}

constexpr std::size_t kUnpackBlockSize = 64 * 1024;

// The whole regular file at `file`, read now in blocks of `block_size` bytes.
ZipResult<std::string> read_whole_file(const fs::path& file, std::size_t block_size) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, so a file swapped
    // for a link after a folder was listed is not followed.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return platform::fail(refused("cannot read the file", file));
    struct stat info;
    // Asks about the open descriptor, not the path, so the file that is checked is the one that is
    // read.
    if (::fstat(fd.get(), &info) != 0)
        return platform::fail(refused("cannot read the file", file));
    if (!S_ISREG(info.st_mode)) {
        // No system call failed here, so errno is set by hand for refused() to report.
        errno = EINVAL;
        return platform::fail(refused("not a regular file", file));
    }
    std::string data;
    std::vector<char> block(block_size == 0 ? 1 : block_size);
    while (true) {
        const ssize_t n = ::read(fd.get(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return platform::fail(refused("cannot read the file", file));
        }
        if (n == 0)
            return data;
        data.append(block.data(), static_cast<std::size_t>(n));
    }
}

// Adds `data` deflated under `name`; `data` must stay put until the archive is closed, as libzip copies
// nothing before. Returns false on libzip's failure, with the error in the archive.
bool add_deflated(zip_t* archive, const std::string& name, const std::string& data, zip_flags_t flags) {
    // The last argument, 0, leaves the buffer with the caller: libzip will not free it.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (source == nullptr)
        return false;
    // On success the archive takes over `source`; on failure it still belongs to this function and
    // must be freed. With ZIP_FL_OVERWRITE in `flags` an entry of the same name is replaced;
    // without it, a duplicate name is an error.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, flags | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The Unix mode sits in the upper 16 bits of the attributes: 0100644 is 0x81A4, stored as
    // 0x81A40000. unpack shifts it back down to tell files, folders and links apart.
    return zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) == 0 &&
           zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0644) << 16) == 0;
}

constexpr std::size_t kFolderBlockSize = 16384;

}  // namespace

// Turns a returned error into an exception for callers that work with them. File system failures
// keep their system error code; the others carry their text alone.
void throw_error(const ZipError& error) {
    if (error.code() == ZipError::kFileSystem)
        throw std::system_error(error.system(), error.text());
    throw std::runtime_error(error.text());
}

struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    ~Handle() {
        if (archive != nullptr) {
            // Read-only: nothing to write back, so discard rather than close.
            zip_discard(archive);
        }
    }
};

// The error code comes through `code` because a failed zip_open leaves no archive to ask.
ZipResult<ZipArchive> ZipArchive::open_for_reading(const std::filesystem::path& path) {
    int code = ZIP_ER_OK;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        return platform::fail(errorOf(code));
    }
    auto handle = std::make_unique<Handle>();
    handle->archive = archive;
    return ZipArchive(std::move(handle));
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// The moves and the destructor are defaulted here, where Handle is complete, as unique_ptr needs
// that to delete it. A moved-from archive has a null handle_, which the reading methods
// dereference, so it may only be assigned to or destroyed.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

// Matches the full stored name, including case. A folder's name ends in a slash, so "a/" is found
// where "a" is not.
bool ZipArchive::contains(const std::string& name) const {
    return zip_name_locate(handle_->archive, name.c_str(), 0) >= 0;
}

// The consumer gets blocks before the checksum has been verified, which happens at the end of the
// entry. What it received counts as complete only once this returns success.
ZipResult<void> ZipArchive::extract(const std::string& name, std::size_t block_size,
                                    const BlockConsumer& consumer) const {
    const zip_int64_t index = zip_name_locate(handle_->archive, name.c_str(), 0);
    if (index < 0) {
        return platform::fail(errorOf(ZIP_ER_NOENT));
    }
    // BlockConsumer has no result to give, so the wrapper reports success after each block, and
    // only libzip can end the reading early.
    return read_entry(handle_->archive, static_cast<zip_uint64_t>(index), block_size,
                      [&consumer](std::span<const std::byte> block) -> ZipResult<void> {
                          consumer(block);
                          return {};
                      });
}

// Works in three passes: checks the declared counts and sizes before touching the disk, creates
// the entries in archive order, then resolves the links. A failure after the first pass leaves
// what was already unpacked in place.
ZipResult<void> ZipArchive::unpack(const fs::path& destination, const UnpackLimits& limits) const {
    const zip_int64_t entries = zip_get_num_entries(handle_->archive, 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > limits.max_entries)
        return platform::fail(ZipError(ZipError::kTooLarge, "the archive holds more entries than allowed"));
    std::uint64_t declared = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(handle_->archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            return platform::fail(errorOf(zip_get_error(handle_->archive)));
        // Each size is capped at one above the limit so that the sum cannot wrap round. With a
        // limit of 100, sizes 60 and 2^64-1 add up to 60 + 101 = 161 and are refused; uncapped,
        // the sum would wrap to 59 and pass.
        if ((stat.valid & ZIP_STAT_SIZE) != 0)
            declared += std::min<std::uint64_t>(stat.size, limits.max_total_size + 1);
        if (declared > limits.max_total_size)
            return platform::fail(
                ZipError(ZipError::kTooLarge, "the archive would unpack to more bytes than allowed"));
    }
    std::uint64_t written = 0;
    // Counts the bytes that really come out, as an entry's declared size may be missing or wrong.
    // It runs before a block is stored, so the block that crosses the limit is not written.
    const auto count_written = [&written, &limits](std::size_t size) -> ZipResult<void> {
        written += size;
        if (written > limits.max_total_size)
            return platform::fail(
                ZipError(ZipError::kTooLarge, "the archive unpacks to more bytes than allowed"));
        return {};
    };

    std::error_code made;
    fs::create_directories(destination, made);
    if (made)
        return platform::fail(refused("create_directories", destination, made));
    // Entries are created relative to this descriptor, so renaming the destination meanwhile does
    // not send them elsewhere.
    const Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0)
        return platform::fail(refused("cannot open the folder", destination));

    std::vector<fs::path> links;
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(handle_->archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0)
            return platform::fail(errorOf(zip_get_error(handle_->archive)));
        const std::string name = stat.name;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(handle_->archive, index, 0, &system, &attributes) != 0)
            return platform::fail(errorOf(zip_get_error(handle_->archive)));
        // Entries made on other systems carry no Unix mode here. They get 0, so a trailing slash
        // alone marks a folder, and the rest are plain files.
        const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        const bool is_link = S_ISLNK(mode);
        // The link test comes first: an entry marked as a link stays one even if its name ends in
        // a slash.
        const bool is_folder = !is_link && (name.ends_with('/') || S_ISDIR(mode));

        // Normalising resolves inner ".." components by text alone, so "a/../b" is created as "b"
        // and no folder "a" is made for it.
        const fs::path relative = fs::path(name).lexically_normal();
        if (!name.empty() && name.front() == '/')
            return platform::fail(unsafe(name, "has an absolute path"));
        if (leaves(relative))
            return platform::fail(unsafe(name, "lies outside the destination"));
        // Drops the empty component that a trailing slash leaves and the "." of a path naming the
        // destination itself: "a/b/" gives "a" and "b", "./" gives nothing.
        std::vector<std::string> components;
        for (const fs::path& component : relative) {
            if (!component.empty() && component != ".")
                components.push_back(component.string());
        }
        if (components.empty()) {
            // A folder entry for the destination itself needs no work, since the destination
            // exists by now.
            if (is_folder)
                continue;
            return platform::fail(unsafe(name, "has no file name"));
        }

        // A duplicate, because the walk below replaces `folder` at each level while `root` must
        // stay open for the next entry.
        Fd folder(::dup(root.get()));
        if (folder.get() < 0)
            return platform::fail(refused("cannot open the folder", destination));
        fs::path shown = destination;
        // Goes through the parents only: for "a/b/c.txt" it opens "a", then "b" inside it, and
        // leaves "c.txt" to the code below. No step follows a link, so an entry cannot be written
        // through a link that an earlier entry made.
        for (std::size_t c = 0; c + 1 < components.size(); ++c) {
            shown /= components[c];
            ZipResult<Fd> inner = open_folder(folder, components[c], true, shown);
            if (!inner)
                return platform::fail(std::move(inner).error());
            folder = *std::move(inner);
        }
        const std::string& leaf = components.back();
        shown /= leaf;

        if (is_folder) {
            if (ZipResult<Fd> made_folder = open_folder(folder, leaf, true, shown); !made_folder)
                return platform::fail(std::move(made_folder).error());
        } else if (is_link) {
            // A link's target is stored as the entry's data. Its bytes count towards the total as
            // well, which bounds this string.
            std::string target;
            ZipResult<void> read =
                read_entry(handle_->archive, index, kUnpackBlockSize,
                           [&target, &count_written](std::span<const std::byte> block) {
                               ZipResult<void> counted = count_written(block.size());
                               if (counted)
                                   target.append(reinterpret_cast<const char*>(block.data()), block.size());
                               return counted;
                           });
            if (!read)
                return read;
            // The target is judged from the link's own folder: for "a/b/link", "../../x"
            // normalises to "x" and is accepted, while "../../../x" gives "../x" and is refused.
            // This runs before the link is created.
            if (target.empty() || target.front() == '/' ||
                leaves((relative.parent_path() / target).lexically_normal()))
                return platform::fail(unsafe(name, "links outside the destination"));
            if (::symlinkat(target.c_str(), folder.get(), leaf.c_str()) != 0)
                return platform::fail(refused("cannot create the link", shown));
            // Kept for the last pass, because a target may pass through links that come later in
            // the archive.
            links.push_back(shown);
        } else {
            // Keeps the permission bits and drops the set-user-ID, set-group-ID and sticky bits:
            // 0x81ED0000 gives mode 0100755, so 0755. Without any permission bits it falls back to
            // 0644. The process's umask still applies.
            const mode_t permissions = (mode & 0777) != 0 ? (mode & 0777) : 0644;
            // O_EXCL refuses a name that already exists, be it a file from before or a duplicate
            // entry, so nothing is overwritten.
            const Fd file(::openat(folder.get(), leaf.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
            if (file.get() < 0)
                return platform::fail(refused("cannot create the file", shown));
            ZipResult<void> read =
                read_entry(handle_->archive, index, kUnpackBlockSize,
                           [&](std::span<const std::byte> block) -> ZipResult<void> {
                               if (ZipResult<void> counted = count_written(block.size()); !counted)
                                   return counted;
                               if (!write_all(file.get(), block.data(), block.size()))
                                   return platform::fail(refused("cannot write the file", shown));
                               return {};
                           });
            if (!read)
                return read;
        }
    }

    // A link that stays inside on its own can still leave through another link; once every link exists,
    // each one must resolve inside the destination.
    std::error_code resolving;
    const fs::path inside = fs::canonical(destination, resolving);
    if (resolving)
        return platform::fail(refused("canonical", destination, resolving));
    // weakly_canonical also accepts a target that does not exist, so a dangling link inside the
    // destination passes.
    for (const fs::path& link : links) {
        const fs::path resolved = fs::weakly_canonical(link, resolving);
        if (resolving)
            return platform::fail(refused("weakly_canonical", link, resolving));
        // With the destination at "/d", a link resolving to "/d/x" gives "x" and stays, one
        // resolving to "/e" gives "../e" and is refused, and one resolving to "/d" itself gives
        // "." and stays.
        const fs::path rest = resolved.lexically_relative(inside);
        if (rest.empty() || leaves(rest))
            return platform::fail(
                unsafe(link.lexically_relative(destination).string(), "links outside the destination"));
    }
    return {};
}

// Writes `entries` in their order and replaces an archive already at `path`. The replacement
// happens at zip_close, so a failure before it discards the new content.
ZipResult<void> write_archive(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int code = ZIP_ER_OK;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        return platform::fail(errorOf(code));
    }
    // Takes the error before zip_discard, which frees the archive that holds it. The archive must
    // not be used afterwards.
    const auto abandon = [archive]() {
        ZipError error = errorOf(zip_get_error(archive));
        zip_discard(archive);
        return error;
    };
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        zip_uint32_t mode = 0;
        if (entry.kind == ZipEntry::Kind::directory) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
            mode = S_IFDIR | 0755;
        } else {
            // libzip copies nothing until zip_close: the source points into `entries`, which outlives it.
            zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            if (source == nullptr)
                return platform::fail(abandon());
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(source);
            // A symbolic link is stored like a file whose data is its target; the mode is what
            // lets unpack recognise it.
            mode = entry.kind == ZipEntry::Kind::symbolic_link ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        }
        // A failed add is caught first, so a negative index is not converted to an unsigned one.
        if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                          ZIP_OPSYS_UNIX, mode << 16) != 0)
            return platform::fail(abandon());
    }
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    if (zip_close(archive) != 0)
        return platform::fail(abandon());
    return {};
}

}  // namespace tavit::platform::zip

namespace tavit::platform::zip {

// Packs the folders and regular files below `root` into a new archive, refusing a `path` that
// exists. All contents are held in memory until the archive is closed.
ZipResult<void> create_archive_from_folder(const fs::path& path, const fs::path& root) {
    std::error_code walking;
    const fs::file_status root_status = fs::status(root, walking);
    // fs::status follows links, so `root` itself may be a link to a folder. errno is filled in by
    // hand because refused() reads it.
    if (!fs::is_directory(root_status)) {
        errno = fs::exists(root_status) ? ENOTDIR : ENOENT;
        return platform::fail(refused("cannot read the folder", root));
    }
    struct Item {
        std::string name;
        fs::path source;
        bool folder;
    };
    std::vector<Item> items;
    for (auto it = fs::recursive_directory_iterator(root, walking); it != fs::recursive_directory_iterator();
         it.increment(walking)) {
        if (walking)
            break;
        // Does not follow links, so symbolic links are neither folders nor regular files here and
        // are left out, as are sockets and devices.
        const fs::file_status status = it->symlink_status(walking);
        if (walking)
            break;
        const std::string name = it->path().lexically_relative(root).generic_string();
        if (fs::is_directory(status))
            items.push_back({name + "/", it->path(), true});
        else if (fs::is_regular_file(status))
            items.push_back({name, it->path(), false});
    }
    // Also catches an iterator that failed to open or advance: it becomes the end iterator and
    // stops the loop before the checks inside it run.
    if (walking)
        return platform::fail(refused("recursive_directory_iterator", root, walking));
    // Makes the order independent of how the file system lists the folder. A folder comes before
    // its contents, since "a/" is a prefix of "a/b".
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    // Read first: a file that cannot be read fails here, before the destination is touched.
    std::deque<std::string> contents;
    for (const Item& item : items) {
        if (item.folder) {
            // An empty place for the folder keeps contents[i] in step with items[i], which the
            // adding loop relies on.
            contents.emplace_back();
            continue;
        }
        ZipResult<std::string> read = read_whole_file(item.source, kFolderBlockSize);
        if (!read)
            return platform::fail(std::move(read).error());
        contents.push_back(*std::move(read));
    }

    int code = ZIP_ER_OK;
    // ZIP_EXCL makes the open fail when `path` already exists.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (archive == nullptr)
        return platform::fail(errorOf(code));
    const auto abandon = [archive]() {
        ZipError error = errorOf(zip_get_error(archive));
        zip_discard(archive);
        return error;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].folder) {
            const zip_int64_t index = zip_dir_add(archive, items[i].name.c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                              ZIP_OPSYS_UNIX, (S_IFDIR | 0755) << 16) != 0)
                return platform::fail(abandon());
        } else if (!add_deflated(archive, items[i].name, contents[i], 0)) {
            return platform::fail(abandon());
        }
    }
    // libzip writes a temporary file and renames it over the destination: one that appeared meanwhile
    // would be replaced, so look once more just before.
    std::error_code looking;
    // Looks at the path itself without following it, so a dangling link there also counts as
    // existing.
    if (fs::exists(fs::symlink_status(path, looking))) {
        zip_discard(archive);
        return platform::fail(errorOf(ZIP_ER_EXISTS));
    }
    if (zip_close(archive) != 0)
        return platform::fail(abandon());
    return {};
}

// The destructor's body runs before the members are destroyed, so `contents` is still there while
// zip_discard lets go of the entries pointing into it.
struct ZipUpdater::Handle {
    zip_t* archive = nullptr;
    // What the added entries point into until the archive is written.
    std::deque<std::string> contents;
    ~Handle() {
        if (archive != nullptr)
            zip_discard(archive);
    }
};

ZipResult<ZipUpdater> ZipUpdater::open(const fs::path& path) {
    int code = ZIP_ER_OK;
    // Without ZIP_CREATE, a missing archive is an error instead of the start of a new one.
    zip_t* archive = zip_open(path.c_str(), 0, &code);
    if (archive == nullptr)
        return platform::fail(errorOf(code));
    auto handle = std::make_unique<Handle>();
    handle->archive = archive;
    return ZipUpdater(std::move(handle));
}

ZipUpdater::ZipUpdater(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipUpdater::ZipUpdater(ZipUpdater&&) noexcept = default;
ZipUpdater& ZipUpdater::operator=(ZipUpdater&&) noexcept = default;
// Destroying the updater without commit() discards the added files and leaves the archive on disk
// as it was.
ZipUpdater::~ZipUpdater() = default;

// Reads `file` at once but changes only the open archive; the disk is written by commit(). An
// entry already called `name` is replaced.
ZipResult<void> ZipUpdater::add_file(const std::string& name, const fs::path& file, std::size_t block_size) {
    // Covers a moved-from updater and one whose commit() has already run.
    if (!handle_ || handle_->archive == nullptr)
        return platform::fail(errorOf(ZIP_ER_INVAL));
    ZipResult<std::string> read = read_whole_file(file, block_size);
    if (!read)
        return platform::fail(std::move(read).error());
    // A deque does not move its elements when it grows at the end. In a vector, growth would move
    // short strings, whose characters lie inside the string object, and libzip would be left with
    // stale pointers.
    handle_->contents.push_back(*std::move(read));
    if (!add_deflated(handle_->archive, name, handle_->contents.back(), ZIP_FL_OVERWRITE))
        return platform::fail(errorOf(zip_get_error(handle_->archive)));
    return {};
}

// Can run once: whether it succeeds or fails, later calls to it or to add_file return
// ZIP_ER_INVAL.
ZipResult<void> ZipUpdater::commit() {
    if (!handle_ || handle_->archive == nullptr)
        return platform::fail(errorOf(ZIP_ER_INVAL));
    // Taken out of the handle first so that its destructor cannot discard an archive that was
    // closed or discarded here. `contents` stays in the handle, as zip_close reads from it.
    zip_t* archive = std::exchange(handle_->archive, nullptr);
    if (zip_close(archive) != 0) {
        ZipError error = errorOf(zip_get_error(archive));
        zip_discard(archive);
        return platform::fail(std::move(error));
    }
    return {};
}

}  // namespace tavit::platform::zip
