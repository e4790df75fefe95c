// Fixtures shared by the logging tests: a fixed clock in a fixed time zone, temporary folders, captured
// standard output and child processes for process-wide state.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tavit::common::logging::testing {

// Central European time: December is +0100.
inline void useCentralEuropeanTime() {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
}

// 2026-12-12 21:42:33.120 +0100.
inline std::chrono::system_clock::time_point workedExampleTime() {
    using namespace std::chrono;
    return sys_days{year{2026} / December / 12} + hours{20} + minutes{42} + seconds{33} + milliseconds{120};
}

class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-logging-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Runs `body` in a child process with its standard output going to `output`; the child's result is
// empty on success, else what went wrong. Returns that text (or why the child failed).
inline std::string runInChild(const std::function<std::string()>& body, const std::filesystem::path& output) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == -1) {
        return "fork failed";
    }
    if (child == 0) {
        std::FILE* out = std::freopen(output.c_str(), "w", stdout);
        std::string failure = out ? body() : "cannot redirect stdout";
        std::fflush(stdout);
        std::fprintf(stderr, "%s", failure.c_str());
        std::_Exit(failure.empty() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "child did not exit normally";
    }
    return WEXITSTATUS(status) == 0 ? std::string() : "child failed (see its standard error)";
}

}  // namespace tavit::common::logging::testing
