/*
 * Opens web addresses in the user's browser through an external program, or records them for
 * tests. Both implementations check the URL with the same predicate first, so a refused URL is
 * neither started nor recorded. The real one blocks until the opener ends.
 */
#include "tavit/workspace/Workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tavit::platform::workspace {

bool is_web_url(const url::Url& url) {
    return (url.has_scheme("http") || url.has_scheme("https")) && url.host() && !url.host()->empty();
}

bool SystemWorkspace::open_url(const url::Url& url) {
    if (!is_web_url(url)) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    // The opener must not read the host's standard input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Local copies, since argv needs mutable character pointers that stay valid through the call.
    std::string program = opener_;
    std::string argument = url.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // The error comes back as the return value, not in errno.
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // An opener ended by a signal counts as a failure, like a non-zero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RecordingWorkspace::open_url(const url::Url& url) {
    if (!is_web_url(url)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // Recorded even when the answer is set to false.
    opened_.push_back(url.string());
    return opens_;
}

void RecordingWorkspace::set_opens(bool opens) {
    std::lock_guard lock(mutex_);
    opens_ = opens;
}

std::vector<std::string> RecordingWorkspace::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace tavit::platform::workspace
