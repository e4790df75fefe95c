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
#include <thread>

#include "tavit/workspace/DetachedProcess.h"
#include "tavit/workspace/RunningProcesses.h"

namespace tavit::platform::workspace {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DetachedProcessTest, ADetachedProgramGetsItsArgumentsAndEnvironmentAndIsNotTheCallersChild) {
    std::string pattern = (fs::temp_directory_path() / "tavit-detached-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path out = root / "out";

    // Without a subreaper the started program belongs to the system's reaper, not to the caller.
    const auto started = spawn_detached(
        "/bin/sh", {"-c", "printf '%s|%s|%s' \"$1\" \"$TAVIT_X\" \"$HOME\" > \"$0\"", out.string(), "a b;c"},
        current_environment_with({{"TAVIT_X", "$(not run)"}, {"HOME", "/elsewhere"}}));
    ASSERT_TRUE(started);
    EXPECT_EQ(waitpid(*started, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    for (int i = 0; i < 200 && readFile(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(out), "a b;c|$(not run)|/elsewhere");

    // A program that cannot start is reported, and nothing is left behind.
    EXPECT_FALSE(spawn_detached(root / "missing", {}, {}));
    EXPECT_FALSE(spawn_detached("sh", {"-c", "true"}, {}));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    fs::remove_all(root);
}

TEST(DetachedProcessTest, AProcessIsAskedToEndOnlyWhileItLives) {
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    EXPECT_TRUE(request_termination(child));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(request_termination(child));
    EXPECT_FALSE(request_termination(0));
    EXPECT_FALSE(current_executable().empty());
}

}  // namespace
}  // namespace tavit::platform::workspace
