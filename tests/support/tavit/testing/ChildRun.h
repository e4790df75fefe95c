// One test case run alone in a process of its own: this test program executed again (fork and exec, read
// back with wait4) with a filter naming the case. It gives the case's peak resident memory, which nothing
// else in the program has raised, and can run the case as another user (root reads files whatever their
// permissions). A case run so sees TAVIT_TEST_CHILD=1 in its environment.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavit::testing {

struct ChildRun {
    bool passed = false;
    // The child could not take the user it was to run as.
    bool userRefused = false;
    // Kilobytes, as the kernel counts the child's largest resident set.
    long peak_kb = 0;
};

// Runs the case `name` ("Suite.Case") alone in a child process, as `uid` when given, and waits for it.
inline ChildRun runCaseInChild(const std::string& name, std::optional<uid_t> uid = std::nullopt) {
    constexpr int kUserRefused = 77;
    const std::string filter = "--gtest_filter=" + name;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TAVIT_TEST_CHILD", "1", 1);
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
            ::_exit(kUserRefused);
        }
        char program[] = "/proc/self/exe";
        char* argv[] = {program, const_cast<char*>(filter.c_str()), nullptr};
        ::execv(program, argv);
        ::_exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.userRefused = WIFEXITED(status) && WEXITSTATUS(status) == kUserRefused;
        run.peak_kb = usage.ru_maxrss;
    }
    return run;
}

inline bool inChildRun() {
    return std::getenv("TAVIT_TEST_CHILD") != nullptr;
}

// The user a test runs as to meet file permissions as a user does.
inline constexpr uid_t kNobody = 65534;

// Sanitizers' shadow memory and quarantine make a process's peak meaningless against a stated bound.
constexpr bool kPeakMemoryIsMeaningful =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

// They slow code down five to fifteen times, so a step's time means as little against a bound.
constexpr bool kTimeIsMeaningful = kPeakMemoryIsMeaningful;

}  // namespace tavit::testing
