/*
 * Tells what kind of item is at a path and reads regular files under a size limit. A read goes
 * from lstat, which turns other kinds away, past the test hook to the open, then to fstat on the
 * descriptor and the block loop. The string version gathers its blocks from that same reading. The
 * atomic hook pointer is the only shared state.
 */
#include "tavit/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <gsl/util>
#include <system_error>
#include <vector>

namespace tavit::platform::files {

namespace fs = std::filesystem;

namespace {

std::atomic<BeforeOpenHook> beforeOpen{nullptr};

Failed<FileError> refused(const fs::path& path, int error) {
    return fail(FileError("cannot read the file", path, std::error_code(error, std::generic_category())));
}

}  // namespace

ItemKind item_kind(const fs::path& path) {
    struct stat status {};
    // ENOTDIR means that a parent in the path is not a folder, so nothing can be there. Errors
    // such as EACCES leave the question open and give other.
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ItemKind::none : ItemKind::other;
    if (S_ISREG(status.st_mode))
        return ItemKind::regular_file;
    return S_ISDIR(status.st_mode) ? ItemKind::directory : ItemKind::other;
}

FileResult<void> read_regular_file(const fs::path& path, std::uint64_t max_bytes,
                                   const std::function<void(std::span<const std::byte>)>& read) {
    // Looked at first, so that a device is never opened at all; then opened without following a link and
    // without waiting for a writer, and looked at again through the descriptor, in case something else
    // took the name meanwhile.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return refused(path, errno);
    if (S_ISLNK(status.st_mode))
        return refused(path, ELOOP);
    if (!S_ISREG(status.st_mode))
        return refused(path, EINVAL);
    if (const BeforeOpenHook hook = beforeOpen.load(std::memory_order_acquire))
        hook(path);
    // If a link has taken the name since lstat, O_NOFOLLOW fails with ELOOP. O_NONBLOCK lets a
    // FIFO open at once, so that the fstat check can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refused(path, errno);
    const auto close = gsl::finally([fd] { ::close(fd); });
    if (::fstat(fd, &status) != 0)
        return refused(path, errno);
    if (!S_ISREG(status.st_mode))
        return refused(path, EINVAL);
    if (static_cast<std::uint64_t>(status.st_size) > max_bytes)
        return refused(path, EFBIG);
    std::vector<std::byte> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes + 1, std::uint64_t{1} << 20)));
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return refused(path, errno);
        }
        if (count == 0)
            return {};
        // Counted before the block is handed on: with a limit of 10, reads of 6 and 5 bytes make
        // 11, and the second block is withheld. The first has been delivered by then, so callers
        // must discard what they gathered on failure.
        total += static_cast<std::uint64_t>(count);
        // A file that grows while it is read is held to the same bound.
        if (total > max_bytes)
            return refused(path, EFBIG);
        read(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(count)));
    }
}

void set_before_open_hook_for_testing(BeforeOpenHook hook) {
    beforeOpen.store(hook, std::memory_order_release);
}

FileResult<std::string> regular_file_contents(const fs::path& path, std::size_t max_bytes) {
    std::string contents;
    FileResult<void> read = read_regular_file(path, max_bytes, [&contents](std::span<const std::byte> block) {
        contents.append(reinterpret_cast<const char*>(block.data()), block.size());
    });
    // Blocks gathered before the failure are dropped with the local string.
    if (!read)
        return fail(std::move(read).error());
    return contents;
}

}  // namespace tavit::platform::files
