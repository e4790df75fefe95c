#include "tavit/settings/UserDefaults.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include "tavit/system/Locations.h"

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
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::mutex& standard_domain_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& standard_domain_name() {
    static std::string name = program_invocation_short_name;
    return name;
}

}  // namespace

struct UserDefaults::DomainState {
    explicit DomainState(std::filesystem::path file_path) : file(std::move(file_path)) {}

    const std::filesystem::path file;
    std::mutex mutex;
    JsonDictionary stored;      // guarded by mutex
    JsonDictionary registered;  // guarded by mutex
    std::optional<FileStamp> seen;
    bool loaded = false;

    // Re-reads the file when it changed on disk since it was last read or written here.
    void refresh_locked() {
        auto now = stamp_of(file);
        if (loaded && now == seen) {
            return;
        }
        loaded = true;
        seen = now;
        stored.clear();
        if (!now) {
            return;
        }
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An unreadable or damaged file reads as empty; the next write replaces it with a sound one.
        Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (parsed.is_object()) {
            stored = parsed.get<JsonDictionary>();
        }
    }

    bool write_locked() {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        TemporaryFile temporary(file.string() + ".XXXXXX");
        if (!temporary.valid()) {
            return false;
        }
        std::string text = Json(stored).dump(2) + "\n";
        if (!write_all(temporary.fd(), text) || ::fsync(temporary.fd()) != 0 || !temporary.close()) {
            return false;
        }
        if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
            return false;
        }
        temporary.release();
        seen = stamp_of(file);
        return true;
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

void UserDefaults::set_standard_domain(std::string domain) {
    std::lock_guard lock(standard_domain_mutex());
    standard_domain_name() = std::move(domain);
}

std::string UserDefaults::standard_domain() {
    std::lock_guard lock(standard_domain_mutex());
    return standard_domain_name();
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
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        return false;  // JSON has no form for it; storing it would turn into null on disk
    }
    std::lock_guard lock(state_->mutex);
    state_->refresh_locked();
    state_->stored.insert_or_assign(std::string(key), std::move(value));
    return state_->write_locked();
}

bool UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(state_->mutex);
    state_->refresh_locked();
    auto it = state_->stored.find(key);
    if (it == state_->stored.end()) {
        return true;
    }
    state_->stored.erase(it);
    return state_->write_locked();
}

void UserDefaults::register_defaults(const JsonDictionary& defaults) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : defaults) {
        state_->registered.insert_or_assign(key, value);
    }
}

}  // namespace tavit::platform::settings
