/*
 * Creates, copies, moves, removes and trashes files and folders over POSIX calls and
 * std::filesystem, giving file-system errors back as FileError values. A move tries an exclusive
 * rename, falls back to links where that is refused, and copies only across file systems. Atomic
 * writes and such copies are built under a temporary name beside the destination and renamed into
 * place, with cleanup on failure. Trashing sits on top: it claims a name through the info file and
 * then calls the manager's own move. The manager holds no state, so order matters only within each
 * method.
 */
#include "tavit/files/FileManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gsl/util>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "tavit/url/UrlComponents.h"

namespace tavit::platform::files {

namespace fs = std::filesystem;

namespace {

Failed<FileError> failure(const char* what, const fs::path& path, int error) {
    return fail(FileError(what, path, std::error_code(error, std::generic_category())));
}

Failed<FileError> failure(const char* what, const fs::path& from, const fs::path& to, int error) {
    return fail(FileError(what, from, to, std::error_code(error, std::generic_category())));
}

// A step of the standard file-system library, its failure given back with the library's own text.
template <typename Step>
FileResult<void> guarded(const Step& step) {
    // Only filesystem_error becomes a value; bad_alloc passes through. A step must use the
    // throwing overloads, because an error left in an error_code would count as success here.
    try {
        step();
        return {};
    } catch (const fs::filesystem_error& error) {
        return fail(FileError::of(error));
    }
}

// A name beside `path` that nothing uses yet, for a copy or a write that is renamed into place.
fs::path sibling(const fs::path& path) {
    // No generator kept per thread (see the crash reporter's ids): names beside a path are rare.
    std::random_device device;
    const auto random = [&device] { return (std::uint64_t{device()} << 32) | device(); };
    // Appended piece by piece: gcc 12 warns wrongly (-Wrestrict) on "literal" + std::string&& when
    // optimising.
    std::string name = ".";
    name += path.filename().string();
    name += '.';
    name += std::to_string(random());
    name += ".tmp";
    return path.parent_path() / name;
}

// A write may take fewer bytes than offered: if 4 of 10 are taken, the remaining 6 are offered
// again. After false, errno still holds the cause, and callers must read it before any other call.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Whether a failed exclusive rename means the file system (or the kernel) does not offer one, rather than
// that this rename cannot happen.
bool refuses_exclusive_rename(int error) {
    // EINVAL also comes from moving a folder into itself. The fallback's plain rename then fails
    // with EINVAL as well and its empty folder is removed, so the caller still learns the cause.
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// 0 or the errno of the failure.
int exclusive_move_by_link(const fs::path& from, const fs::path& to) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode)) {
        // A folder cannot be linked; renaming it over an empty folder made here, exclusively, replaces
        // nothing that anyone else put at `to`.
        if (::mkdir(to.c_str(), 0700) != 0)
            return errno;
        // A rename replaces a folder only while it is empty. If someone fills the new folder
        // first, the rename fails, and rmdir leaves their files alone for the same reason.
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            ::rmdir(to.c_str());
            return error;
        }
        return 0;
    }
    // link() fails when `to` exists, and links a symbolic link itself rather than what it leads to.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    // For a moment both names lead to the same file. If the old one cannot be removed, the new one
    // is withdrawn, so that a failed move does not leave two.
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

// 0 or the errno of the failure.
int exclusive_rename(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // EEXIST and EXDEV must come back unchanged: move_item starts its copy on EXDEV.
    return refuses_exclusive_rename(error) ? exclusive_move_by_link(from, to) : error;
}

}  // namespace

FileResult<void> move_item_by_link(const fs::path& from, const fs::path& to) {
    if (const int error = exclusive_move_by_link(from, to); error != 0)
        return failure("cannot move the item", from, to, error);
    return {};
}

FileManager& FileManager::default_manager() {
    static FileManager manager;
    return manager;
}

bool FileManager::item_exists(const fs::path& path) const {
    std::error_code error;
    // The error is dropped: a path that cannot be looked at, for instance for lack of search
    // permission, counts as absent. False is therefore no proof that a name is free; the exclusive
    // calls settle that.
    return fs::exists(fs::symlink_status(path, error));
}

FileResult<void> FileManager::create_directory(const fs::path& path, bool with_intermediate_directories) {
    if (with_intermediate_directories)
        return guarded([&path] { fs::create_directories(path); });
    std::error_code error;
    // The call returns false for an existing folder as well as for a failure; only the error code
    // tells them apart.
    if (!fs::create_directory(path, error) && error)
        return fail(FileError("cannot create the folder", path, error));
    return {};
}

FileResult<void> FileManager::move_item(const fs::path& from, const fs::path& to) {
    const int error = exclusive_rename(from, to);
    if (error == 0)
        return {};
    if (error != EXDEV)
        return failure("cannot move the item", from, to, error);
    // Spares a long copy when the name is taken already. The exclusive rename below still catches
    // a name taken during the copying.
    if (item_exists(to))
        return failure("cannot move the item", from, to, EEXIST);
    const fs::path copy = sibling(to);
    // Whatever stops the move leaves no copy behind.
    bool placed = false;
    const auto discard = gsl::finally([&copy, &placed] {
        std::error_code ignored;
        if (!placed)
            fs::remove_all(copy, ignored);
    });
    bool link = false;
    if (FileResult<void> checked = guarded([&] { link = fs::is_symlink(from); }); !checked)
        return checked;
    // copy_item follows a link at its source, so a link is recreated here instead; otherwise the
    // move would turn it into a copy of its target.
    FileResult<void> copied = link ? guarded([&] { fs::copy_symlink(from, copy); }) : copy_item(from, copy);
    if (!copied)
        return copied;
    if (const int rename_error = exclusive_rename(copy, to); rename_error != 0)
        return failure("cannot move the item", from, to, rename_error);
    // Set before the source is removed: if that removal fails part way, the complete copy stays in
    // place, and the caller gets a failure although the item has arrived.
    placed = true;
    return guarded([&from] { fs::remove_all(from); });
}

FileResult<void> FileManager::copy_item(const fs::path& from, const fs::path& to) {
    if (item_exists(to))
        return failure("cannot copy the item", from, to, EEXIST);
    // The item itself is what a link at `from` leads to; links inside a folder are copied as links.
    return guarded([&from, &to] {
        if (fs::is_directory(from)) {
            fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        } else {
            fs::copy_file(from, to);
        }
    });
}

FileResult<void> FileManager::copy_file_through(const fs::path& from, const fs::path& to,
                                                const std::function<void(std::span<const std::byte>)>& read) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failure("cannot copy the item", from, to, errno);
    const auto close_in = gsl::finally([in] { ::close(in); });
    struct stat status {};
    if (::fstat(in, &status) != 0)
        return failure("cannot copy the item", from, to, errno);
    // When O_EXCL finds something there, the return comes before the guard below exists, so the
    // other file is not unlinked. Only the owner can open the copy until its final permissions are
    // set at the end.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0)
        return failure("cannot copy the item", from, to, errno);
    bool copied = false;
    // Runs after the returned error has been built, so closing and unlinking cannot disturb the
    // errno stored in it.
    const auto discard = gsl::finally([&out, &copied, &to] {
        if (out >= 0)
            ::close(out);
        if (!copied)
            ::unlink(to.c_str());
    });
    // Large enough that the system calls vanish beside the reading and writing, small enough to stay in the
    // processor's caches between the two.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::byte> buffer(kBlock);
    for (;;) {
        const ssize_t count = ::read(in, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failure("cannot copy the item", from, to, errno);
        }
        if (count == 0)
            break;
        const std::span<const std::byte> block(buffer.data(), static_cast<std::size_t>(count));
        read(block);
        if (!write_all(out, {reinterpret_cast<const char*>(block.data()), block.size()}))
            return failure("cannot copy the item", from, to, errno);
    }
    // The permissions of the file copied, as copy_item gives them.
    if (::fchmod(out, status.st_mode & 07777) != 0)
        return failure("cannot copy the item", from, to, errno);
    // Closed by hand because close can report a late write error. Setting the descriptor to -1
    // keeps the guard from closing the same number again, which may by then belong to another
    // file.
    const int closed = ::close(out);
    out = -1;
    if (closed != 0)
        return failure("cannot copy the item", from, to, errno);
    copied = true;
    return {};
}

FileResult<void> FileManager::remove_item(const fs::path& path) {
    // remove_all treats an absent path as success, so absence has to be found here. A link is
    // removed itself, not its target.
    if (!item_exists(path))
        return failure("cannot remove the item", path, ENOENT);
    return guarded([&path] { fs::remove_all(path); });
}

FileResult<void> FileManager::link_item(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0)
        return failure("cannot link the item", from, to, errno);
    return {};
}

FileResult<void> FileManager::replace_item(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return failure("cannot replace the item", from, to, errno);
    return {};
}

FileResult<void> FileManager::synchronize(const fs::path& path) {
    // A read-only descriptor serves for files and folders alike; a folder cannot be opened for
    // writing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure("cannot synchronize the item", path, errno);
    const bool synchronized = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synchronized)
        return failure("cannot synchronize the item", path, error);
    return {};
}

FileResult<void> FileManager::write_atomically(const fs::path& path, std::string_view bytes) {
    const fs::path temporary = sibling(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return failure("cannot write the file", path, errno);
    // Flushed before the rename, or a power loss could leave the final name on a partial file. If
    // write_all fails, fsync is skipped and errno is still that of the write.
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        // If the writing succeeded, only close failed, and the errno kept above is not from it, so
        // EIO is reported.
        return failure("cannot write the file", path, written ? EIO : error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        return failure("cannot write the file", path, rename_error);
    }
    return {};
}

FileResult<std::string> FileManager::contents(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure("cannot read the file", path, errno != 0 ? errno : ENOENT);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return failure("cannot read the file", path, EIO);
    return bytes;
}

void remove_item_ignoring_errors(const fs::path& path, FileManager& file_manager) {
    // Nothing there, or nothing that can be removed: either way there is nothing more to do.
    (void)file_manager.remove_item(path);
}

FileResult<fs::path> FileManager::trash_item(const fs::path& path) {
    FileResult<fs::path> trash = user_trash_directory();
    if (!trash)
        return trash;
    // Passing this object on keeps overridden operations in force while trashing.
    return trash_item_into(path, *trash, *this);
}

FileResult<fs::path> user_trash_directory() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // An empty or relative value is passed over like an unset one, and HOME is tried next.
    if (data_home != nullptr && *data_home == '/')
        return fs::path(data_home) / "Trash";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/')
        return failure("cannot find the trash", "", ENOENT);
    return fs::path(home) / ".local/share/Trash";
}

namespace {

std::string trash_info(const fs::path& original) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=";
    // Encoding keeps the path on one line: a newline in a file name becomes %0A and cannot begin
    // another key. Slashes stay, so /home/a b becomes /home/a%20b.
    text += url::percent_encode(original.string(), [](unsigned char byte) {
        return byte == '/' || url::is_unreserved_character(byte);
    });
    text += "\nDeletionDate=";
    text += date;
    text += '\n';
    return text;
}

}  // namespace

FileResult<fs::path> trash_item_into(const fs::path& path, const fs::path& trash, FileManager& file_manager) {
    fs::path original;
    // The recorded path must not depend on the working folder. Normalising works on the text alone
    // and resolves no links.
    if (FileResult<void> made = guarded([&] { original = fs::absolute(path).lexically_normal(); }); !made)
        return fail(std::move(made).error());
    fs::path name = original.filename();
    // A trailing slash leaves the file name empty: for /a/b/ the parent path is /a/b, which gives
    // b.
    if (name.empty())
        name = original.parent_path().filename();
    if (!file_manager.item_exists(original))
        return failure("cannot trash the item", original, ENOENT);
    for (const char* folder : {"files", "info"}) {
        if (FileResult<void> made = file_manager.create_directory(trash / folder, true); !made)
            return fail(std::move(made).error());
    }
    const std::string info = trash_info(original);
    for (int number = 1;; ++number) {
        std::string candidate = name.string();
        // The names tried are notes.txt, then notes.txt.2, notes.txt.3 and so on, the same in both
        // folders.
        if (number > 1) {
            candidate += '.';
            candidate += std::to_string(number);
        }
        const fs::path info_path = trash / "info" / (candidate + ".trashinfo");
        const int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure("cannot write the trash information", info_path, errno);
        }
        const ssize_t written = ::write(fd, info.data(), info.size());
        const int write_error = errno;
        ::close(fd);
        const fs::path destination = trash / "files" / candidate;
        // The information goes again unless the item is in the trash.
        bool trashed = false;
        // The guard lives for one round of the loop, so the continue below also gives back the
        // info file just claimed before the next name is tried.
        const auto release = gsl::finally([&info_path, &trashed] {
            if (!trashed)
                ::unlink(info_path.c_str());
        });
        // A short write counts as a failure, since a truncated path would mislead whoever puts the
        // item back. It sets no errno, hence EIO.
        if (written != static_cast<ssize_t>(info.size()))
            return failure("cannot write the trash information", info_path, written < 0 ? write_error : EIO);
        if (file_manager.item_exists(destination)) {
            // An item left without its information by an interrupted trashing: keep it, take the next
            // name.
            continue;
        }
        // The item moves only once its information is complete. If the destination is taken after
        // the check above, the move refuses and trashing fails without trying another name.
        if (FileResult<void> moved = file_manager.move_item(original, destination); !moved)
            return fail(std::move(moved).error());
        trashed = true;
        return destination;
    }
}

}  // namespace tavit::platform::files
