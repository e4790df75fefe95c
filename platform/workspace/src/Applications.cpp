/*
 * Finds installed applications on disk and their running instances in the process table, and
 * signals, awaits or starts them. A folder scan builds a map from bundle identifier to executable,
 * and lookups go through that map before the disk or the process table is consulted. An instance
 * is named by its process id together with its start time, since ids are reused; discovery and
 * later checks read that time with the same stat parser, so the two values can be compared. Files
 * are opened by spawning the executable and detaching from it.
 */
#include "tavit/workspace/Applications.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "tavit/async/SleepFor.h"
#include "tavit/plist/PropertyList.h"
#include "tavit/workspace/ChildProcess.h"

namespace tavit::platform::workspace {

namespace fs = std::filesystem;

namespace {

// None means the file could not be opened, as when the process has been reaped. A file that opens
// but yields nothing gives an empty string, which live_start_time then rejects.
std::optional<std::string> read_stat(const fs::path& proc_root, pid_t pid) {
    std::ifstream in(proc_root / std::to_string(pid) / "stat");
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Accepts a name only when all of it is a positive number that fits pid_t: "42" gives 42, while
// "self", "42a" and "0" give none. This separates process directories from the other entries of
// the process root.
std::optional<pid_t> parse_pid(std::string_view name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

}  // namespace

RunningApplication::RunningApplication(pid_t pid, std::uint64_t start_time, fs::path proc_root)
    : pid_(pid), start_time_(start_time), proc_root_(std::move(proc_root)) {}

bool RunningApplication::signal(int number) const {
    // A process handle first, then the start time: once the handle is open the id cannot pass to another
    // process, so the signal reaches the instance that was found or nothing.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // Only a kernel without the call (ENOSYS) gets the fallback, which checks the start time
    // before a plain kill. Other errors, such as ESRCH for an ended process, give false.
    if (handle < 0)
        return errno == ENOSYS && !is_terminated() && ::kill(pid_, number) == 0;
    const bool sent = !is_terminated() && ::syscall(SYS_pidfd_send_signal, handle, number, nullptr, 0) == 0;
    ::close(handle);
    return sent;
}

// True means the signal was sent, not that the process has ended: it may handle or ignore SIGTERM.
// wait_until_terminated tells when it is gone.
bool RunningApplication::terminate() const {
    return signal(SIGTERM);
}

bool RunningApplication::force_terminate() const {
    return signal(SIGKILL);
}

// A missing stat file, a zombie and a reused id all count as terminated: an instance found with
// start time 500 is gone once its id shows 900.
bool RunningApplication::is_terminated() const {
    const std::optional<std::string> stat = read_stat(proc_root_, pid_);
    if (!stat)
        return true;
    const std::optional<std::uint64_t> started = Applications::live_start_time(*stat);
    return !started || *started != start_time_;
}

// The instances are taken by value, so the coroutine owns them while suspended; the clock is only
// referenced and must outlive the task. An empty vector gives true at once.
async::Task<bool> wait_until_terminated(std::vector<RunningApplication> instances, async::Clock& clock,
                                        async::Clock::duration poll_interval,
                                        async::Clock::duration timeout) {
    const async::Clock::time_point deadline = clock.now() + timeout;
    for (;;) {
        std::erase_if(instances, [](const RunningApplication& instance) { return instance.is_terminated(); });
        if (instances.empty())
            co_return true;
        if (clock.now() >= deadline)
            co_return false;
        // The last sleep is cut to the deadline: with an interval of 100 ms and a timeout of 250
        // ms, checks fall at about 0, 100, 200 and 250 ms. The erase runs before the deadline
        // test, so an instance that ends during the final sleep still counts as terminated.
        co_await async::sleep_until(clock, std::min(deadline, clock.now() + poll_interval));
    }
}

std::map<std::string, fs::path, std::less<>> Applications::installed_in(const fs::path& folder) {
    // Real Info.plist files are tens of kilobytes; a larger one is not read.
    constexpr std::uintmax_t kMaximumInfoSize = 1 << 20;
    std::vector<fs::path> bundles;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".app")
            bundles.push_back(entry.path());
    }
    // Directory order is unspecified and emplace keeps the entry already present, so sorting
    // settles which bundle wins when two share an identifier: A.app before B.app.
    std::sort(bundles.begin(), bundles.end());
    std::map<std::string, fs::path, std::less<>> installed;
    for (const fs::path& bundle : bundles) {
        const fs::path info = bundle / "Contents" / "Info.plist";
        std::error_code unreadable;
        if (!fs::is_regular_file(info, unreadable) || fs::file_size(info, unreadable) > kMaximumInfoSize ||
            unreadable)
            continue;
        std::ifstream in(info, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        try {
            const plist::Value root = plist::parse(bytes.str());
            const plist::Dictionary* keys = root.as<plist::Dictionary>();
            const plist::Value* identifier = keys ? plist::find(*keys, "CFBundleIdentifier") : nullptr;
            const plist::Value* executable = keys ? plist::find(*keys, "CFBundleExecutable") : nullptr;
            if (identifier == nullptr || executable == nullptr || !identifier->as<std::string>() ||
                !executable->as<std::string>())
                continue;
            const std::string& name = *executable->as<std::string>();
            // A plain name only: the executable lies inside the bundle.
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
                continue;
            installed.emplace(*identifier->as<std::string>(), bundle / "Contents" / "MacOS" / name);
        } catch (const plist::ParseError&) {
        }
    }
    return installed;
}

Applications::Applications(std::map<std::string, fs::path, std::less<>> executables, fs::path proc_root)
    : executables_(std::move(executables)), proc_root_(std::move(proc_root)) {}

// The map is a snapshot, so the file is checked again on each call: an application removed since
// the scan, or one whose file is no longer executable, gives none.
std::optional<fs::path> Applications::url_for_application(std::string_view bundle_identifier) const {
    const auto found = executables_.find(bundle_identifier);
    if (found == executables_.end())
        return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(found->second, error) || ::access(found->second.c_str(), X_OK) != 0)
        return std::nullopt;
    return found->second;
}

std::vector<RunningApplication> Applications::running_applications(std::string_view bundle_identifier) const {
    std::vector<RunningApplication> running;
    const std::optional<fs::path> executable = url_for_application(bundle_identifier);
    std::error_code error;
    if (!executable)
        return running;
    // The exe link names the resolved file, so the target must be resolved too. With a bundle
    // reached through a symbolic link, the unresolved path would match no process.
    const fs::path target = fs::canonical(*executable, error);
    if (error)
        return running;
    const uid_t user = ::getuid();
    for (const fs::directory_entry& entry : fs::directory_iterator(proc_root_, error)) {
        const std::optional<pid_t> pid = parse_pid(entry.path().filename().string());
        if (!pid)
            continue;
        struct stat owner {};
        if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != user)
            continue;
        std::error_code unreadable;
        // Unreadable for an ended process, and for another user's.
        const fs::path image = fs::read_symlink(entry.path() / "exe", unreadable);
        if (unreadable || image != target)
            continue;
        const std::optional<std::string> stat = read_stat(proc_root_, *pid);
        // A process that ended after its link was read has no live start time and is left out.
        const std::optional<std::uint64_t> started = stat ? live_start_time(*stat) : std::nullopt;
        if (started)
            running.emplace_back(*pid, *started, proc_root_);
    }
    std::sort(running.begin(), running.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return a.process_identifier() < b.process_identifier();
    });
    return running;
}

// True once the program has started with the file as its argument; whether it could open the file
// is not known here. A failed spawn arrives as an exception and becomes false.
bool Applications::open_file(const fs::path& file, std::string_view bundle_identifier) const {
    const std::optional<fs::path> executable = url_for_application(bundle_identifier);
    if (!executable)
        return false;
    try {
        // Absolute, so that the one argument can never be read as an option.
        ChildProcess::spawn(*executable, SpawnOptions::with_arguments({fs::absolute(file).string()}))
            .detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// For "7 (a) b) S 1 ..." the last ")" leaves " S 1 ...": the state reads S, eighteen fields are
// skipped, and the next is the start time. A zombie or dead process (Z, X, x) gives none, as does
// a line that is cut short.
std::optional<std::uint64_t> Applications::live_start_time(std::string_view stat_line) {
    // "pid (comm) state ppid ...": the name may hold anything, so the fields start after its last ")".
    const std::size_t close = stat_line.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::istringstream fields{std::string(stat_line.substr(close + 1))};
    std::string state;
    fields >> state;
    if (!fields || state == "Z" || state == "X" || state == "x")
        return std::nullopt;
    // Fields 4 to 21 lie between the state (3) and the start time (22).
    std::string skipped;
    for (int field = 4; field <= 21; ++field)
        fields >> skipped;
    std::uint64_t start_time = 0;
    fields >> start_time;
    if (!fields)
        return std::nullopt;
    return start_time;
}

}  // namespace tavit::platform::workspace
