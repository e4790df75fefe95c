/*
 * Reads, writes, lists and removes extended attributes by path, acting on the target when the path
 * is a symbolic link. The two readers work alike: one call asks for the size, a second fills a
 * buffer of that size, and ERANGE from the second starts the round again. Failures go through one
 * helper that reads errno, and nothing is kept between calls.
 */
#include "tavit/files/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <system_error>

namespace tavit::platform::files {

namespace {

// The failure of the call just made, with its errno.
Failed<FileError> failure(const char* operation, const std::filesystem::path& file, const std::string& name) {
    // Taken first, since building the text below may change errno. Call this helper straight after
    // the failing system call.
    const std::error_code code(errno, std::generic_category());
    std::string what = operation;
    what.append(" of '").append(name).append("' on '").append(file.string()).append("'");
    return fail(FileError::of_system_call(what, file, code));
}

}  // namespace

FileResult<std::optional<std::string>> read_extended_attribute(const std::filesystem::path& file,
                                                               const std::string& name) {
    // The value may grow between asking for its size and reading it: ask again until it fits.
    for (;;) {
        const ssize_t size = ::getxattr(file.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            // A missing attribute is an answer, not a failure, and differs from one that is
            // present with an empty value.
            if (errno == ENODATA) {
                return std::optional<std::string>();
            }
            return failure("getxattr", file, name);
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        if (read >= 0) {
            // The value may also have shrunk: if 10 bytes were announced and 6 read, the last 4
            // are cut off.
            value.resize(static_cast<std::size_t>(read));
            return std::optional<std::string>(std::move(value));
        }
        if (errno == ENODATA) {
            return std::optional<std::string>();
        }
        if (errno != ERANGE) {
            return failure("getxattr", file, name);
        }
    }
}

FileResult<void> write_extended_attribute(const std::filesystem::path& file, const std::string& name,
                                          std::string_view value) {
    // Flags of 0 create the attribute or replace its value, whichever applies.
    if (::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        return failure("setxattr", file, name);
    }
    return {};
}

FileResult<std::vector<std::string>> list_extended_attributes(const std::filesystem::path& file) {
    // The list may grow between asking for its size and reading it: ask again until it fits.
    for (;;) {
        const ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
        if (size < 0) {
            return failure("listxattr", file, "*");
        }
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::listxattr(file.c_str(), buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == ERANGE) {
                continue;
            }
            return failure("listxattr", file, "*");
        }
        // NUL-terminated names one after the other.
        std::vector<std::string> names;
        // Bounded by what was read, not by the buffer, as the list may have shrunk. For user.a and
        // user.bc 15 bytes are read: the first name ends at 6, the second starts at 7 and ends at
        // 14, and 15 stops the loop.
        std::size_t at = 0;
        while (at < static_cast<std::size_t>(read)) {
            const std::size_t end = buffer.find('\0', at);
            const std::size_t stop = end == std::string::npos ? static_cast<std::size_t>(read) : end;
            if (stop > at) {
                names.push_back(buffer.substr(at, stop - at));
            }
            at = stop + 1;
        }
        return names;
    }
}

// Unlike in reading, an attribute that is not there is a failure here (ENODATA).
FileResult<void> remove_extended_attribute(const std::filesystem::path& file, const std::string& name) {
    if (::removexattr(file.c_str(), name.c_str()) != 0) {
        return failure("removexattr", file, name);
    }
    return {};
}

}  // namespace tavit::platform::files
