/*
 * Starts and forks real processes to check how a detached program is launched, how a process is
 * asked to end or to run on, and how a descendant is traced to the child it comes from. The
 * outcome is observed from outside, through a file the program writes, wait statuses and process
 * states. The tests that fork also reap their child, since its identifier stops naming a process
 * only then.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "tavit/workspace/DetachedProcess.h"
#include "tavit/workspace/RunningProcesses.h"

namespace tavit::platform::workspace {
namespace {

namespace fs = std::filesystem;

// A file that does not exist yet reads as an empty string, which lets the polling loop below call
// this before the program has written anything.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DetachedProcessTest, ADetachedProgramGetsItsArgumentsAndEnvironmentAndIsNotTheCallersChild) {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "tavit-detached-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path out = root / "out";

    // Without a subreaper the started program belongs to the system's reaper, not to the caller.
    const auto started = spawn_detached(
        "/bin/sh", {"-c", "printf '%s|%s|%s' \"$1\" \"$TAVIT_X\" \"$HOME\" > \"$0\"", out.string(), "a b;c"},
        current_environment_with({{"TAVIT_X", "$(not run)"}, {"HOME", "/elsewhere"}}));
    ASSERT_TRUE(started);
    // For a running child of the caller this would return 0. The error ECHILD proves that the
    // process is not a child at all.
    EXPECT_EQ(waitpid(*started, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Waits up to 200 * 10 ms = 2 s. The shell creates the file empty before printf fills it, so
    // the loop tests the content and not the existence.
    for (int i = 0; i < 200 && readFile(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // With sh -c the first extra argument becomes $0, here the output path, and the second becomes
    // $1. The variable's value is not evaluated again, so its $(...) arrives as text.
    EXPECT_EQ(readFile(out), "a b;c|$(not run)|/elsewhere");

    // A program that cannot start is reported, and nothing is left behind.
    EXPECT_FALSE(spawn_detached(root / "missing", {}, {}));
    // A bare name is not searched for in PATH, so even a shell that exists is refused.
    EXPECT_FALSE(spawn_detached("sh", {"-c", "true"}, {}));
    // With -1 the call asks about any child, so the error means that the failed starts left
    // neither a running child nor a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    fs::remove_all(root);
}

TEST(DetachedProcessTest, AProcessIsAskedToEndOnlyWhileItLives) {
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    // The signal's default action ends the child even if it arrives before pause() is reached.
    EXPECT_TRUE(request_termination(child));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Once reaped, the identifier names no process. An identifier of 0 is refused as well, because
    // kill() would take it as the caller's whole process group.
    EXPECT_FALSE(request_termination(child));
    EXPECT_FALSE(request_termination(0));
    EXPECT_FALSE(current_executable().empty());
}

TEST(DetachedProcessTest, ADescendantIsFoundThroughTheChildItDescendsFromAndAStoppedOneIsLetRun) {
    const std::set<ProcessIdentity> before = child_processes();
    // A child whose own child runs a program of a name of its own, stopped.
    const pid_t child = fork();
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            // The kernel keeps at most 15 characters of a process name. This one has 14, so the
            // search can match it in full.
            prctl(PR_SET_NAME, "tavit-grandkid");
            // The name is set before the stop, so a stopped process already carries it. Once
            // continued, raise() returns and the process exits with 0.
            raise(SIGSTOP);
            _exit(0);
        }
        int status = 0;
        // Without WUNTRACED a stop does not end this wait. The child therefore lives, and stays
        // the link to its parent, until the grandchild exits.
        waitpid(grandchild, &status, 0);
        _exit(WIFEXITED(status) ? 0 : 1);
    }
    std::map<pid_t, DescendantProcess> found;
    const auto stopped = [&] {
        found = descendant_processes_by_child("tavit-grandkid");
        return found.size() == 1 && found.begin()->second.state == 'T';
    };
    // Gives up after 500 * 10 ms = 5 s. The grandchild may be found by name while it still runs,
    // hence the check for state T as well.
    for (int i = 0; i < 500 && !stopped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(found.size(), 1u);
    // These are references into the map, which is not filled again after the loop.
    const auto& [grandchild, descendant] = *found.begin();
    EXPECT_EQ(descendant.state, 'T');
    EXPECT_EQ(descendant.child.pid, child);
    // The child is the one this process gained, named with its start.
    const std::set<ProcessIdentity> after = child_processes();
    EXPECT_FALSE(before.contains(descendant.child));
    EXPECT_TRUE(after.contains(descendant.child));
    EXPECT_EQ(descendant_processes("tavit-grandkid").at(grandchild), 'T');

    EXPECT_TRUE(continue_process(grandchild));
    int status = 0;
    // Continuing sets off a chain: the grandchild exits with 0, the child sees that and exits with
    // 0, and only then does this wait return.
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(child_processes().contains(descendant.child));
    EXPECT_FALSE(continue_process(0));
}

}  // namespace
}  // namespace tavit::platform::workspace
