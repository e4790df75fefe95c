/*
 * Runs command-line tools as the administrator through pkexec and hands their standard output back
 * through a pipe. An authorization is a set of tool paths, made once the user has passed a
 * harmless probe run; a later execution is checked against that set before pkexec starts the tool.
 * The caller gets a handle that owns the pipe's read end and the child process, reads the output
 * to its end, then waits for the exit status. Failures to authorize or start are thrown as
 * AuthorizationError carrying an errno value.
 */
#include "tavit/app/authorization/Authorization.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace tavit::app::authorization {

namespace {

const char* prefix(AuthorizationError::Case errorCase) {
    switch (errorCase) {
        case AuthorizationError::Case::create:
            return "Unable to create authorization. ";
        case AuthorizationError::Case::copyRights:
            return "Unable to authorize rights. ";
        case AuthorizationError::Case::exec:
            return "Unable to execute command. ";
    }
    return "";
}

// The system's message for an errno status; nothing for a status it has no message for.
std::optional<std::string> systemMessage(OSStatus status) {
    if (status <= 0)
        return std::nullopt;
    char buffer[256];
    // This is the GNU form, which returns the message and may leave the buffer untouched, so only
    // the returned pointer is used.
    const char* message = ::strerror_r(status, buffer, sizeof buffer);
    // For a number it doesn't know, glibc answers with text such as "Unknown error 9999". Its
    // first 13 characters match here, so the error's text ends in "Status code: 9999" instead.
    if (message == nullptr || std::strncmp(message, "Unknown error", 13) == 0)
        return std::nullopt;
    return std::string(message);
}

}  // namespace

AuthorizationError::AuthorizationError(Case errorCase, OSStatus status) : case_(errorCase), status_(status) {
    text_ = prefix(errorCase);
    if (const std::optional<std::string> message = systemMessage(status)) {
        text_ += *message;
    } else {
        text_ += "Status code: ";
        text_ += std::to_string(status);
    }
}

// The read end closes before the wait: a child still writing then gets a broken pipe instead of
// blocking forever on a full one. The wait reaps the child, and blocks until it ends.
CommandOutputHandle::~CommandOutputHandle() {
    if (fd_ >= 0)
        ::close(fd_);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Read the output to its end first, because the pipe stays open here and a child stuck on a full
// pipe would never exit. A second call returns nothing.
std::optional<int> CommandOutputHandle::wait() {
    if (pid_ <= 0)
        return std::nullopt;
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // Cleared even when waitpid failed, so the destructor won't wait on a process id the system
    // may have reused.
    pid_ = -1;
    if (waited < 0)
        return std::nullopt;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Follows the shell's convention: a child killed by SIGKILL (9) yields 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return std::nullopt;
}

CommandOutputHandle::CommandOutputHandle(CommandOutputHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, -1)) {}

CommandOutputHandle Authorization::execute(const AuthorizationRef& authorization, const std::string& path,
                                           const std::vector<std::string>& arguments) {
    if (authorization)
        return executeAuthorized(*authorization, path, arguments);
    // Released when this call returns, whether the tool started or not.
    const AuthorizationRef own = create({path}, std::nullopt);
    return executeAuthorized(*own, path, arguments);
}

// Splits at every single blank, with no quoting or escaping: "/bin/ls -l  /tmp" gives the path
// "/bin/ls" and the arguments "-l", "" and "/tmp".
CommandOutputHandle Authorization::execute(const std::string& commandLine) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type blank = commandLine.find(' ', start);
        parts.push_back(
            commandLine.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    const std::string path = parts.front();
    parts.erase(parts.begin());
    return execute(nullptr, path, parts);
}

PkexecAuthorization::PkexecAuthorization(std::string pkexecPath) : pkexecPath_(std::move(pkexecPath)) {}

std::optional<OSStatus> PkexecAuthorization::refusalStatus(int exitStatus) {
    if (exitStatus == kDismissedStatus)
        return ECANCELED;
    if (exitStatus == kNotAuthorizedStatus)
        return EACCES;
    return std::nullopt;
}

AuthorizationRef PkexecAuthorization::create(const std::set<std::string>& paths,
                                             const std::optional<std::string>& prompt) {
    if (::access(pkexecPath_.c_str(), X_OK) != 0)
        throw AuthorizationError(AuthorizationError::Case::create, errno);
    // A tool that does not exist can never be authorised.
    for (const std::string& path : paths) {
        if (::access(path.c_str(), X_OK) != 0)
            throw AuthorizationError(AuthorizationError::Case::copyRights, errno);
    }
    // The user is asked here, once, before any tool runs.
    CommandOutputHandle probe = spawnWithOutputPipe({pkexecPath_, kProbeTool, "-c", "exit 0"});
    char buffer[256];
    // Discards the output until end of file, so the probe can't block on a full pipe while wait()
    // waits for it.
    while (true) {
        const ssize_t count = ::read(probe.fd(), buffer, sizeof buffer);
        if (count > 0 || (count < 0 && errno == EINTR))
            continue;
        break;
    }
    const std::optional<int> status = probe.wait();
    if (!status)
        throw AuthorizationError(AuthorizationError::Case::copyRights, EIO);
    // A non-zero status that refusalStatus doesn't recognise is reported as EIO.
    if (*status != 0)
        throw AuthorizationError(AuthorizationError::Case::copyRights, refusalStatus(*status).value_or(EIO));
    return std::make_shared<const AuthorizationRights>(AuthorizationRights{paths, prompt});
}

CommandOutputHandle PkexecAuthorization::executeAuthorized(const AuthorizationRights& authorization,
                                                           const std::string& path,
                                                           const std::vector<std::string>& arguments) {
    // Only the tools the user agreed to run as the administrator.
    if (authorization.toolPaths.count(path) == 0)
        throw AuthorizationError(AuthorizationError::Case::exec, EPERM);
    // pkexec is the program spawned, so a refusal at this point arrives as the handle's exit
    // status, not as an exception.
    std::vector<std::string> argv{pkexecPath_, path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return spawnWithOutputPipe(argv);
}

CommandOutputHandle spawnWithOutputPipe(const std::vector<std::string>& argv) {
    int pipe[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copy made by dup2
    // on standard output stays open. The parent closes its own write end after spawning, since the
    // reader sees end of file only once no writer is left.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw AuthorizationError(AuthorizationError::Case::exec, errno);
    std::vector<char*> pointers;
    // The pointers borrow argv's strings, which must stay unchanged until the spawn returns. argv
    // needs at least one element, the program's path.
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawn doesn't search PATH, and returns its error number instead of setting errno.
    const int status = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (status != 0) {
        ::close(pipe[0]);
        throw AuthorizationError(AuthorizationError::Case::exec, status);
    }
    return CommandOutputHandle(pipe[0], pid);
}

}  // namespace tavit::app::authorization
