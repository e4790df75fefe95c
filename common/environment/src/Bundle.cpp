#include "tavit/common/environment/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "tavit/plist/PropertyList.h"
#include "tavit/text/DecimalInteger.h"

namespace tavit::common::environment {

namespace {

// The whole file when it is a regular file of at most `limit` bytes.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::uintmax_t limit) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= limit;
    std::string bytes;
    // A buffer of the file's size (real ones are small), not of the limit; reading goes on until one byte
    // more than allowed, in case the file grew since fstat.
    std::vector<char> buffer(ok ? static_cast<std::size_t>(st.st_size) + 1 : 0);
    while (ok && bytes.size() <= limit) {
        const std::size_t wanted = std::min<std::uintmax_t>(buffer.size(), limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer.data(), wanted);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok || bytes.size() > limit) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> readInfoString(const std::filesystem::path& plist, const std::string& key) {
    const std::optional<std::string> bytes = readSmallFile(plist, Bundle::kMaximumInfoSize);
    if (!bytes) {
        return std::nullopt;
    }
    platform::plist::Value root;
    try {
        root = platform::plist::parse(*bytes);
    } catch (const platform::plist::ParseError&) {
        return std::nullopt;
    }
    const platform::plist::Dictionary* keys = root.as<platform::plist::Dictionary>();
    const platform::plist::Value* value = keys != nullptr ? platform::plist::find(*keys, key) : nullptr;
    const std::string* text = value != nullptr ? value->as<std::string>() : nullptr;
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    try {
        return readInfoString(root_ / "Contents" / "Info.plist", key);
    } catch (const std::exception&) {
        // Only memory can run out here; the caller was promised an absent value, not an exception.
        return std::nullopt;
    }
}

std::optional<std::int64_t> Bundle::intValue(const std::string& key) const {
    const std::optional<std::string> text = infoString(key);
    return text ? decimalInteger(*text) : std::nullopt;
}

std::optional<std::int64_t> Bundle::decimalInteger(std::string_view text) {
    return platform::text::parse_decimal_integer(text);
}

}  // namespace tavit::common::environment
