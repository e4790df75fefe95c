#include "tavit/settings/UserDefaults.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tavit/system/Locations.h"
#include "tavit/text/Codec.h"

namespace tavit::platform::settings {

namespace {

// What identifies one version of a file on disk; an atomic rename always gives a new inode.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Closes a descriptor and removes a temporary file unless released.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path_template) : path_(std::move(path_template)) {
        fd_ = ::mkstemp(path_.data());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        close();
        if (!released_ && fd_opened_) {
            ::unlink(path_.c_str());
        }
    }
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool close() {
        if (fd_ < 0) {
            return true;
        }
        fd_opened_ = true;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }
    void release() { released_ = true; }

  private:
    std::string path_;
    int fd_ = -1;
    bool fd_opened_ = false;
    bool released_ = false;
};

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Settings are read back into structures that are copied, compared and written one call per level, so a
// document nested deeper than this is refused on the way in and treated as damaged on the way back.
constexpr std::size_t kMaximumNesting = 512;

// One walk over the value: nesting within the limit and, with `check_text`, every text and member name
// valid UTF-8. The JSON writer fails on invalid UTF-8 only by throwing, and a value accepted into the
// store must never make a later write of another key fail.
bool well_formed(const Json& value, bool check_text) {
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->is_string()) {
            if (check_text && !text::is_valid_utf8(node->get_ref<const std::string&>())) {
                return false;
            }
            continue;
        }
        if (!node->is_structured()) {
            continue;
        }
        if (depth > kMaximumNesting) {
            return false;
        }
        if (node->is_object()) {
            for (const auto& [name, child] : node->items()) {
                if (check_text && !text::is_valid_utf8(name)) {
                    return false;
                }
                pending.emplace_back(&child, depth + 1);
            }
        } else {
            for (const Json& child : *node) {
                pending.emplace_back(&child, depth + 1);
            }
        }
    }
    return true;
}

bool nested_within_limit(const Json& value) {
    return well_formed(value, false);
}

bool storable(std::string_view key, const Json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return false;  // JSON has no form for it; storing it would turn into null on disk
    }
    return text::is_valid_utf8(key) && well_formed(value, true);
}

enum class FileState { absent, sound, damaged, unreadable };

struct FileContents {
    FileState state = FileState::absent;
    JsonDictionary values;  // when sound
};

// Reads a domain file without ever throwing: a failure to read is told apart from a file that was read and
// is not a settings document, because only the latter may be replaced.
FileContents read_domain_file(const std::filesystem::path& file) {
    int fd = -1;
    do {
        // Non-blocking so that a FIFO in the file's place cannot hang the caller; it is refused below.
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return {errno == ENOENT ? FileState::absent : FileState::unreadable, {}};
    }
    std::string text;
    struct stat st {};
    bool read_ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    while (read_ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            read_ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!read_ok) {
        return {FileState::unreadable, {}};
    }
    // The parser keeps its own stack on the heap; only later steps recurse.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || !nested_within_limit(parsed)) {
        return {FileState::damaged, {}};
    }
    return {FileState::sound, std::move(parsed.get_ref<JsonDictionary&>())};
}

// "20260314T091502", local time.
std::string file_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &local);
    return text;
}

// Moves a damaged file out of the way under a name of its own, so that writing a sound file destroys
// nothing. Called with the domain's lock held, which keeps other writers from taking the same name.
bool set_damaged_file_aside(const std::filesystem::path& file) {
    const std::string base = file.string() + ".damaged-" + file_timestamp();
    std::string aside = base;
    struct stat st {};
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        std::fprintf(stderr, "settings: %s is damaged and could not be set aside: %s\n", file.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fprintf(stderr, "settings: %s was damaged; it was kept as %s and a new file was started\n",
                 file.c_str(), aside.c_str());
    return true;
}

// The advisory lock that serialises the writers of one domain file across processes. The lock file is
// removed by its holder before unlocking, so a waiter that wakes up on a removed file tries again.
class DomainFileLock {
  public:
    explicit DomainFileLock(std::filesystem::path path) : path_(std::move(path)) {}
    DomainFileLock(const DomainFileLock&) = delete;
    DomainFileLock& operator=(const DomainFileLock&) = delete;
    ~DomainFileLock() {
        if (fd_ >= 0) {
            ::unlink(path_.c_str());
            ::close(fd_);
        }
    }

    bool acquire() {
        // Each retry means another writer finished; the bound only guards against a file system whose
        // identities never match.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) {
                return false;
            }
            int rc = 0;
            do {
                rc = ::flock(fd, LOCK_EX);
            } while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                ::close(fd);
                return false;
            }
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
        }
        return false;
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

std::optional<bool> bool_from_text(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "yes" || lower == "true" || lower == "1") {
        return true;
    }
    if (lower == "no" || lower == "false" || lower == "0") {
        return false;
    }
    return std::nullopt;
}

template <typename Number>
std::optional<Number> number_from_text(std::string_view text) {
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<Json> json_from_text(std::string_view text) {
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !nested_within_limit(parsed)) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

struct UserDefaults::DomainState {
    explicit DomainState(std::filesystem::path file_path) : file(std::move(file_path)) {}

    const std::filesystem::path file;
    std::mutex mutex;
    JsonDictionary stored;      // guarded by mutex
    JsonDictionary registered;  // guarded by mutex
    // Changes of this process not yet on disk (null: removed); kept visible and written with the next
    // write that succeeds.
    JsonDictionary unwritten;  // guarded by mutex
    std::optional<FileStamp> seen;
    bool loaded = false;

    // Re-reads the file when it changed on disk since it was last read or written here. A file that cannot
    // be read or is damaged reads as empty; it is only ever replaced by a write (write_locked).
    void refresh_locked() {
        auto now = stamp_of(file);
        if (loaded && now == seen) {
            return;
        }
        loaded = true;
        seen = now;
        FileContents contents = read_domain_file(file);
        stored = std::move(contents.values);
        apply(unwritten, stored);
    }

    void change_locked(std::string key, Json value) {
        apply(JsonDictionary{{key, value}}, stored);
        unwritten.insert_or_assign(std::move(key), std::move(value));
    }

    // Read-merge-write under the domain's lock, so that writers in other processes lose nothing. A file
    // that cannot be read is never overwritten; a damaged one is set aside first.
    bool write_locked() {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        DomainFileLock lock(file.string() + ".lock");
        if (!lock.acquire()) {
            return false;
        }
        FileContents contents = read_domain_file(file);
        if (contents.state == FileState::unreadable ||
            (contents.state == FileState::damaged && !set_damaged_file_aside(file))) {
            return false;
        }
        apply(unwritten, contents.values);

        TemporaryFile temporary(file.string() + ".XXXXXX");
        if (!temporary.valid()) {
            return false;
        }
        std::string text = Json(contents.values).dump(2) + "\n";
        if (!write_all(temporary.fd(), text) || ::fsync(temporary.fd()) != 0 || !temporary.close()) {
            return false;
        }
        if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
            return false;
        }
        temporary.release();
        seen = stamp_of(file);
        loaded = true;
        stored = std::move(contents.values);
        unwritten.clear();
        return true;
    }

  private:
    static void apply(const JsonDictionary& changes, JsonDictionary& values) {
        for (const auto& [key, value] : changes) {
            if (value.is_null()) {
                values.erase(key);
            } else {
                values.insert_or_assign(key, value);
            }
        }
    }
};

UserDefaults::UserDefaults(std::string domain, UserDefaultsOptions options) : domain_(std::move(domain)) {
    if (domain_.empty() || domain_ == "." || domain_ == ".." || domain_.find('/') != std::string::npos ||
        domain_.find('\0') != std::string::npos) {
        throw std::invalid_argument("UserDefaults: invalid domain name \"" + domain_ + "\"");
    }
    std::filesystem::path folder =
        options.folder.empty() ? system::Locations::process().preferences() : options.folder;
    std::filesystem::path file = std::filesystem::absolute(folder).lexically_normal() / (domain_ + ".json");

    static std::mutex registry_mutex;
    static std::map<std::filesystem::path, std::weak_ptr<DomainState>> registry;
    {
        std::lock_guard lock(registry_mutex);
        auto& slot = registry[file];
        state_ = slot.lock();
        if (!state_) {
            state_ = std::make_shared<DomainState>(file);
            slot = state_;
        }
        // Forget the states nobody holds any more, so the map does not grow with every temporary folder.
        std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    }

    if (options.arguments) {
        arguments_ = std::make_shared<const ArgumentDomain>(std::move(*options.arguments));
    } else {
        static const std::shared_ptr<const ArgumentDomain> process_arguments =
            std::make_shared<const ArgumentDomain>(ArgumentDomain::from_process());
        arguments_ = process_arguments;
    }
}

UserDefaults UserDefaults::standard() {
    return UserDefaults(standard_domain());
}

std::string UserDefaults::standard_domain() {
    return program_invocation_short_name;
}

const std::filesystem::path& UserDefaults::file_path() const {
    return state_->file;
}

std::optional<Json> UserDefaults::find(std::string_view key, bool& from_arguments) const {
    from_arguments = false;
    if (auto text = arguments_->find(key)) {
        from_arguments = true;
        return Json(std::move(*text));
    }
    std::lock_guard lock(state_->mutex);
    state_->refresh_locked();
    if (auto it = state_->stored.find(key); it != state_->stored.end()) {
        return it->second;
    }
    if (auto it = state_->registered.find(key); it != state_->registered.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::optional<Json> UserDefaults::object(std::string_view key) const {
    bool from_arguments = false;
    return find(key, from_arguments);
}

template <>
std::optional<bool> UserDefaults::get<bool>(std::string_view key) const {
    bool from_arguments = false;
    auto value = find(key, from_arguments);
    if (!value) {
        return std::nullopt;
    }
    if (from_arguments) {
        return bool_from_text(value->get_ref<const std::string&>());
    }
    if (!value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

template <>
std::optional<std::int64_t> UserDefaults::get<std::int64_t>(std::string_view key) const {
    bool from_arguments = false;
    auto value = find(key, from_arguments);
    if (!value) {
        return std::nullopt;
    }
    if (from_arguments) {
        return number_from_text<std::int64_t>(value->get_ref<const std::string&>());
    }
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (!value->is_number_integer()) {
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

template <>
std::optional<double> UserDefaults::get<double>(std::string_view key) const {
    bool from_arguments = false;
    auto value = find(key, from_arguments);
    if (!value) {
        return std::nullopt;
    }
    if (from_arguments) {
        return number_from_text<double>(value->get_ref<const std::string&>());
    }
    if (!value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

template <>
std::optional<std::string> UserDefaults::get<std::string>(std::string_view key) const {
    bool from_arguments = false;
    auto value = find(key, from_arguments);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

template <>
std::optional<JsonArray> UserDefaults::get<JsonArray>(std::string_view key) const {
    bool from_arguments = false;
    auto value = find(key, from_arguments);
    if (value && from_arguments) {
        value = json_from_text(value->get_ref<const std::string&>());
    }
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    return value->get<JsonArray>();
}

template <>
std::optional<JsonDictionary> UserDefaults::get<JsonDictionary>(std::string_view key) const {
    bool from_arguments = false;
    auto value = find(key, from_arguments);
    if (value && from_arguments) {
        value = json_from_text(value->get_ref<const std::string&>());
    }
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value->get<JsonDictionary>();
}

bool UserDefaults::set(std::string_view key, Json value) {
    if (value.is_null()) {
        return remove(key);
    }
    if (!storable(key, value)) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    state_->change_locked(std::string(key), std::move(value));
    return state_->write_locked();
}

bool UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(state_->mutex);
    state_->refresh_locked();
    if (!state_->stored.contains(key)) {
        return true;
    }
    state_->change_locked(std::string(key), nullptr);
    return state_->write_locked();
}

void UserDefaults::register_defaults(const JsonDictionary& defaults) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : defaults) {
        state_->registered.insert_or_assign(key, value);
    }
}

}  // namespace tavit::platform::settings
