/*
 * Starts a program with posix_spawn and owns it until it is reaped or detached. A ChildProcess
 * holds the process id and, when output is captured, the read end of a pipe; -1 in either means
 * there is nothing left to act on, so moved-from objects do nothing when destroyed. Destroying or
 * overwriting an object that still holds a process kills and reaps that process, so a program
 * meant to go on must be detached.
 */
#include "tavit/workspace/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace tavit::platform::workspace {

namespace {

[[noreturn]] void fail(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Owners of the spawn attributes, so that every exit path destroys them.
struct FileActions {
    posix_spawn_file_actions_t value;
    FileActions() {
        if (const int error = posix_spawn_file_actions_init(&value); error != 0)
            fail(error, "posix_spawn_file_actions_init");
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

struct Attributes {
    posix_spawnattr_t value;
    Attributes() {
        if (const int error = posix_spawnattr_init(&value); error != 0)
            fail(error, "posix_spawnattr_init");
    }
    ~Attributes() { posix_spawnattr_destroy(&value); }
};

// Retries when a signal interrupts waitpid. With WNOHANG a result of 0 means the child still runs,
// reported as not reaped. The value returned is the raw wait status: on Linux an exit code of 3
// arrives as 768 and needs WEXITSTATUS.
int wait_for(pid_t pid, int options, bool* reaped) {
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, options);
        if (result == pid) {
            *reaped = true;
            return status;
        }
        if (result == 0) {
            *reaped = false;
            return 0;
        }
        if (errno != EINTR) {
            // Nothing left to reap (ECHILD): someone else collected it.
            *reaped = true;
            return 0;
        }
    }
}

}  // namespace

ChildProcess ChildProcess::spawn(const std::filesystem::path& program, SpawnOptions options) {
    FileActions actions;
    posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int pipe_fds[2] = {-1, -1};
    if (options.capture_output) {
        // Close-on-exec, so that no other program started meanwhile holds the pipe open; the child's own
        // copies made by dup2 stay open.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            fail(errno, "pipe2");
        posix_spawn_file_actions_adddup2(&actions.value, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions.value, pipe_fds[1], STDERR_FILENO);
    }
    Attributes attributes;
    // This mask replaces the one the child would inherit from the calling thread, so a signal
    // blocked in the parent stays blocked in the child only when the options list it.
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signal : options.blocked_signals)
        sigaddset(&mask, signal);
    posix_spawnattr_setsigmask(&attributes.value, &mask);
    // The child starts with every signal at its default action, whatever the parent ignores.
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes.value, &defaults);
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    if (!program.is_absolute())
        fail(EINVAL, "posix_spawn: the program is not named by an absolute path");
    std::vector<std::string> arguments;
    arguments.reserve(options.arguments.size() + 1);
    arguments.push_back(program.string());
    for (std::string& argument : options.arguments)
        arguments.push_back(std::move(argument));
    // The pointers lead into the strings of `arguments`, which must not change from here until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, arguments[0].c_str(), &actions.value, &attributes.value, argv.data(), environ);
    // The parent drops its own write end: while a copy stays open, read_output cannot reach end of
    // file.
    if (pipe_fds[1] >= 0)
        ::close(pipe_fds[1]);
    if (error != 0) {
        if (pipe_fds[0] >= 0)
            ::close(pipe_fds[0]);
        fail(error, "posix_spawn");
    }
    return ChildProcess(pid, pipe_fds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::exchange(other.output_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child already held is killed and reaped first; otherwise its id and pipe would be
        // lost.
        end();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    end();
}

void ChildProcess::end() noexcept {
    close_output();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void ChildProcess::close_output() {
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

// Blocks until the last holder of the write end closes it, which includes programs the child
// started that inherited it. The pipe is then closed, so a second call returns an empty string at
// once.
std::string ChildProcess::read_output() {
    std::string output;
    char buffer[4096];
    while (output_ >= 0) {
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close_output();
    return output;
}

// With captured output, call read_output first: a child blocked on a full pipe does not exit, and
// this would go on waiting.
int ChildProcess::wait() noexcept {
    if (pid_ <= 0)
        return 0;
    bool reaped = false;
    const int status = wait_for(pid_, 0, &reaped);
    // Once reaped, the id may be given to another process, which end would then kill.
    pid_ = -1;
    return status;
}

// None while the child runs. After the child was reaped this gives 0, not the earlier status, so
// the caller must keep the first result.
std::optional<int> ChildProcess::try_wait() {
    if (pid_ <= 0)
        return 0;
    bool reaped = false;
    const int status = wait_for(pid_, WNOHANG, &reaped);
    if (!reaped)
        return std::nullopt;
    pid_ = -1;
    return status;
}

// Taking the id out of the object keeps the destructor from killing the child; the thread reaps
// it, so that it does not stay a zombie. Captured output is closed, so later writes by the child
// find no reader here.
void ChildProcess::detach() {
    close_output();
    if (pid_ <= 0)
        return;
    // A thread per program left running: the app starts a handful at most in its life.
    std::thread([pid = std::exchange(pid_, -1)] {
        bool reaped = false;
        wait_for(pid, 0, &reaped);
    }).detach();
}

}  // namespace tavit::platform::workspace
