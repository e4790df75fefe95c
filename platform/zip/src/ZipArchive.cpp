#include "tavit/zip/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

namespace tavit::platform::zip {

namespace {

ZipError errorOf(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ZipError result(code, zip_error_strerror(&error));
    zip_error_fini(&error);
    return result;
}

ZipError errorOf(zip_error_t* error) {
    return ZipError(zip_error_code_zip(error), zip_error_strerror(error));
}

struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

namespace fs = std::filesystem;

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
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

[[noreturn]] void fail(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

ZipError unsafe(const std::string& name, const char* why) {
    return ZipError(ZipError::kUnsafeEntry, "The entry " + name + " " + why + ".");
}

// Opens the folder `name` inside `parent` without following a link, making it first when `create`.
Fd open_folder(const Fd& parent, const std::string& name, bool create, const fs::path& shown) {
    if (create && ::mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        fail("cannot create the folder", shown);
    Fd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        fail("cannot open the folder", shown);
    return folder;
}

bool leaves(const fs::path& normalised) {
    return normalised.empty() || normalised.is_absolute() || normalised.has_root_name() ||
           *normalised.begin() == "..";
}

bool write_all(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void read_entry(zip_t* archive, zip_uint64_t index, std::size_t block_size,
                const ZipArchive::BlockConsumer& consumer) {
    std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive, index, 0));
    if (!file) {
        throw errorOf(zip_get_error(archive));
    }
    std::vector<std::byte> buffer(block_size == 0 ? 1 : block_size);
    while (true) {
        // libzip checks the CRC-32 when the last byte has been read: the read that would go past the end
        // fails with ZIP_ER_CRC then.
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            throw errorOf(zip_file_get_error(file.get()));
        }
        if (n == 0) {
            return;
        }
        consumer(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(n)));
    }
}

constexpr std::size_t kUnpackBlockSize = 64 * 1024;

}  // namespace

struct ZipArchive::Handle {
    zip_t* archive = nullptr;
    ~Handle() {
        if (archive != nullptr) {
            // Read-only: nothing to write back, so discard rather than close.
            zip_discard(archive);
        }
    }
};

ZipArchive ZipArchive::open_for_reading(const std::filesystem::path& path) {
    int code = ZIP_ER_OK;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        throw errorOf(code);
    }
    auto handle = std::make_unique<Handle>();
    handle->archive = archive;
    return ZipArchive(std::move(handle));
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

bool ZipArchive::contains(const std::string& name) const {
    return zip_name_locate(handle_->archive, name.c_str(), 0) >= 0;
}

void ZipArchive::extract(const std::string& name, std::size_t block_size,
                         const BlockConsumer& consumer) const {
    const zip_int64_t index = zip_name_locate(handle_->archive, name.c_str(), 0);
    if (index < 0) {
        throw errorOf(ZIP_ER_NOENT);
    }
    read_entry(handle_->archive, static_cast<zip_uint64_t>(index), block_size, consumer);
}

void ZipArchive::unpack(const fs::path& destination) const {
    fs::create_directories(destination);
    const Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0)
        fail("cannot open the folder", destination);

    std::vector<fs::path> links;
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(handle_->archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0)
            throw errorOf(zip_get_error(handle_->archive));
        const std::string name = stat.name;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(handle_->archive, index, 0, &system, &attributes) != 0)
            throw errorOf(zip_get_error(handle_->archive));
        const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        const bool is_link = S_ISLNK(mode);
        const bool is_folder = !is_link && (name.ends_with('/') || S_ISDIR(mode));

        const fs::path relative = fs::path(name).lexically_normal();
        if (!name.empty() && name.front() == '/')
            throw unsafe(name, "has an absolute path");
        if (leaves(relative))
            throw unsafe(name, "lies outside the destination");
        std::vector<std::string> components;
        for (const fs::path& component : relative) {
            if (!component.empty() && component != ".")
                components.push_back(component.string());
        }
        if (components.empty()) {
            if (is_folder)
                continue;
            throw unsafe(name, "has no file name");
        }

        Fd folder(::dup(root.get()));
        if (folder.get() < 0)
            fail("cannot open the folder", destination);
        fs::path shown = destination;
        for (std::size_t c = 0; c + 1 < components.size(); ++c) {
            shown /= components[c];
            folder = open_folder(folder, components[c], true, shown);
        }
        const std::string& leaf = components.back();
        shown /= leaf;

        if (is_folder) {
            open_folder(folder, leaf, true, shown);
        } else if (is_link) {
            std::string target;
            read_entry(handle_->archive, index, kUnpackBlockSize,
                       [&target](std::span<const std::byte> block) {
                           target.append(reinterpret_cast<const char*>(block.data()), block.size());
                       });
            if (target.empty() || target.front() == '/' ||
                leaves((relative.parent_path() / target).lexically_normal()))
                throw unsafe(name, "links outside the destination");
            if (::symlinkat(target.c_str(), folder.get(), leaf.c_str()) != 0)
                fail("cannot create the link", shown);
            links.push_back(shown);
        } else {
            const mode_t permissions = (mode & 0777) != 0 ? (mode & 0777) : 0644;
            const Fd file(::openat(folder.get(), leaf.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
            if (file.get() < 0)
                fail("cannot create the file", shown);
            read_entry(handle_->archive, index, kUnpackBlockSize, [&](std::span<const std::byte> block) {
                if (!write_all(file.get(), block.data(), block.size()))
                    fail("cannot write the file", shown);
            });
        }
    }

    // A link that stays inside on its own can still leave through another link; once every link exists,
    // each one must resolve inside the destination.
    const fs::path inside = fs::canonical(destination);
    for (const fs::path& link : links) {
        const fs::path resolved = fs::weakly_canonical(link);
        const fs::path rest = resolved.lexically_relative(inside);
        if (rest.empty() || leaves(rest))
            throw unsafe(link.lexically_relative(destination).string(), "links outside the destination");
    }
}

void write_archive(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int code = ZIP_ER_OK;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        throw errorOf(code);
    }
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
                throw abandon();
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(source);
            mode = entry.kind == ZipEntry::Kind::symbolic_link ? (S_IFLNK | 0777) : (S_IFREG | 0644);
        }
        if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                          ZIP_OPSYS_UNIX, mode << 16) != 0)
            throw abandon();
    }
    if (zip_close(archive) != 0)
        throw abandon();
}

}  // namespace tavit::platform::zip
