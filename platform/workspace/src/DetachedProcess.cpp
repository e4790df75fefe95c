/*
 * Starts a program that outlives the caller and needs no reaping by it, and builds environments
 * for such programs. A double fork does this: the intermediate process forks the helper, reports
 * its id through one pipe and exits, which leaves the helper to be adopted by another process. A
 * second pipe tells the caller whether exec worked, so an id is returned only after the program
 * has really been started.
 */
#include "tavit/workspace/DetachedProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tavit::platform::workspace {

namespace {

// Owns both ends, with -1 for a closed one, so closing twice does nothing. Close-on-exec keeps the
// ends out of the started program.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return read >= 0; }
    void closeRead() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

// Reads exactly `size` bytes unless the other end closes first; the count read.
std::size_t readFully(int fd, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

std::optional<pid_t> spawn_detached(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment) {
    // The program is run by execve, which does no PATH search, so a bare name is refused.
    if (!program.is_absolute())
        return std::nullopt;
    // Everything the children touch is built before forking: between fork and exec only
    // async-signal-safe calls are made, as the caller may run other threads.
    std::string path = program.string();
    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(path);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = environment;
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    // The new program gets exactly this environment and inherits nothing else;
    // current_environment_with builds one based on the caller's.
    envp.push_back(nullptr);

    // `started` carries the grandchild's id; `failed` carries errno when exec fails and reaches end of
    // file, because of close-on-exec, when it succeeds.
    Pipe started;
    Pipe failed;
    if (!started.ok() || !failed.ok())
        return std::nullopt;

    const pid_t intermediate = ::fork();
    if (intermediate < 0)
        return std::nullopt;
    if (intermediate == 0) {
        ::close(started.read);
        ::close(failed.read);
        // The helper calls setsid to leave the caller's session, so it has no controlling terminal
        // and a hangup there does not reach it.
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::close(started.write);
            ::setsid();
            ::execve(argv[0], argv.data(), envp.data());
            // Saved at once, before another call can change errno.
            const int error = errno;
            ssize_t ignored = ::write(failed.write, &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        // A failed fork is reported too: helper is then -1, which the caller rejects.
        ssize_t ignored = ::write(started.write, &helper, sizeof helper);
        (void)ignored;
        ::_exit(helper < 0 ? 1 : 0);
    }
    // The caller's own write ends must be closed before reading, or the reads below would never
    // see end of file.
    started.closeWrite();
    failed.closeWrite();

    pid_t helper = -1;
    const bool gotId = readFully(started.read, &helper, sizeof helper) == sizeof helper;
    int status = 0;
    // Reaps the intermediate process, which exits right after its report; its status is not
    // needed.
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    if (!gotId || helper <= 0)
        return std::nullopt;
    int execError = 0;
    // Blocks until exec is decided. Success closes the pipe and the count is 0; a full int means
    // exec failed.
    if (readFully(failed.read, &execError, sizeof execError) == sizeof execError)
        return std::nullopt;
    return helper;
}

// Given LANG=C, an environment of LANG=de and HOME=/h becomes HOME=/h, LANG=C. Replaced entries
// are dropped first, so no name from the map appears twice. An empty value sets the variable to
// empty and does not remove it.
std::vector<std::string> current_environment_with(const std::map<std::string, std::string>& variables) {
    std::vector<std::string> entries;
    // The environment pointer itself can be null, as after clearenv.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (!variables.contains(name))
            entries.push_back(text);
    }
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace tavit::platform::workspace
