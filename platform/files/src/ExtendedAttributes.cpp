#include "tavit/files/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <system_error>

namespace tavit::platform::files {

namespace {

[[noreturn]] void fail(const char* operation, const std::filesystem::path& file, const std::string& name) {
    throw std::system_error(errno, std::generic_category(),
                            std::string(operation) + " of '" + name + "' on '" + file.string() + "'");
}

}  // namespace

std::optional<std::string> read_extended_attribute(const std::filesystem::path& file,
                                                   const std::string& name) {
    // The value may grow between asking for its size and reading it: ask again until it fits.
    for (;;) {
        const ssize_t size = ::getxattr(file.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) {
                return std::nullopt;
            }
            fail("getxattr", file, name);
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        if (read >= 0) {
            value.resize(static_cast<std::size_t>(read));
            return value;
        }
        if (errno == ENODATA) {
            return std::nullopt;
        }
        if (errno != ERANGE) {
            fail("getxattr", file, name);
        }
    }
}

void write_extended_attribute(const std::filesystem::path& file, const std::string& name,
                              std::string_view value) {
    if (::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        fail("setxattr", file, name);
    }
}

std::vector<std::string> list_extended_attributes(const std::filesystem::path& file) {
    // The list may grow between asking for its size and reading it: ask again until it fits.
    for (;;) {
        const ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
        if (size < 0) {
            fail("listxattr", file, "*");
        }
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::listxattr(file.c_str(), buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == ERANGE) {
                continue;
            }
            fail("listxattr", file, "*");
        }
        // NUL-terminated names one after the other.
        std::vector<std::string> names;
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

void remove_extended_attribute(const std::filesystem::path& file, const std::string& name) {
    if (::removexattr(file.c_str(), name.c_str()) != 0) {
        fail("removexattr", file, name);
    }
}

}  // namespace tavit::platform::files
