/*
 * Derives every path by appending fixed names to three root folders, without touching the disk.
 * The roots come from the environment or from an override. The process-wide value is built from
 * them once, under a mutex, so an override has to come before the first call that reads it.
 */
#include "tavit/system/Locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavit::platform::system {

namespace {

constexpr std::string_view kOfficeGroupContainer = "UBF8T346G9.Office";
constexpr std::string_view kPowerpointBundleId = "com.microsoft.Powerpoint";

// Gives "/" when the lookup fails, finds no entry for the user or finds one without a home folder.
std::filesystem::path user_database_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to report, hence the fixed size. The strings of
    // `entry` lie in this buffer, so the result must be copied into a path before the function
    // returns.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

struct ProcessLocations {
    std::mutex mutex;
    std::optional<Locations::Roots> override_roots;
    std::optional<Locations> value;
};

ProcessLocations& process_locations() {
    static ProcessLocations instance;
    return instance;
}

}  // namespace

Locations::Locations(Roots roots) : roots_(std::move(roots)) {}

Locations::Roots Locations::default_roots() {
    Roots roots;
    const char* home = std::getenv("HOME");
    // A variable that is set but empty counts as unset, here and for the two roots below: an empty
    // root would make the derived paths relative ("Library" instead of "/home/x/Library").
    roots.home = (home != nullptr && *home != '\0') ? std::filesystem::path(home) : user_database_home();
    // A temporary system root lets a whole installation run against a stand-in Applications folder.
    const char* systemRoot = std::getenv("TAVIT_SYSTEM_ROOT");
    roots.system_root =
        (systemRoot != nullptr && *systemRoot != '\0') ? std::filesystem::path(systemRoot) : "/";
    const char* tmp = std::getenv("TMPDIR");
    roots.temporary = (tmp != nullptr && *tmp != '\0') ? std::filesystem::path(tmp) : "/tmp";
    return roots;
}

const Locations& Locations::process() {
    auto& p = process_locations();
    std::lock_guard lock(p.mutex);
    if (!p.value) {
        p.value.emplace(p.override_roots ? *p.override_roots : default_roots());
    }
    // The reference is used after the lock is released. That holds because the value, once made,
    // is not replaced: override_process_roots() throws from then on.
    return *p.value;
}

void Locations::override_process_roots(Roots roots) {
    auto& p = process_locations();
    std::lock_guard lock(p.mutex);
    if (p.value) {
        throw std::logic_error("Locations: the process roots are already in use");
    }
    p.override_roots = std::move(roots);
}

std::filesystem::path Locations::library() const {
    return roots_.home / "Library";
}
std::filesystem::path Locations::preferences() const {
    return library() / "Preferences";
}
std::filesystem::path Locations::application_support() const {
    return library() / "Application Support";
}
std::filesystem::path Locations::caches() const {
    return library() / "Caches";
}
std::filesystem::path Locations::downloads() const {
    return roots_.home / "Downloads";
}
std::filesystem::path Locations::logs() const {
    return library() / "Logs";
}

std::filesystem::path Locations::office_group_container() const {
    return library() / "Group Containers" / kOfficeGroupContainer;
}

// `bundle_id` must be a relative name: joining an absolute path would discard the folders before
// it.
std::filesystem::path Locations::container_data(std::string_view bundle_id) const {
    return library() / "Containers" / bundle_id / "Data";
}

std::filesystem::path Locations::powerpoint_container_data() const {
    return container_data(kPowerpointBundleId);
}

std::filesystem::path Locations::applications() const {
    return roots_.system_root / "Applications";
}
std::filesystem::path Locations::volumes() const {
    return roots_.system_root / "Volumes";
}

}  // namespace tavit::platform::system
