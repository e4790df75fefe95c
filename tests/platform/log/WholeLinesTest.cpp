#include "tavit/log/WholeLines.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavit::platform::log {
namespace {

// A file of the test's own, removed at the end.
class ScratchFile {
  public:
    ScratchFile() {
        std::string name = (std::filesystem::temp_directory_path() / "tavit-whole-lines-XXXXXX").string();
        const int descriptor = ::mkstemp(name.data());
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        path_ = name;
    }
    ~ScratchFile() { std::filesystem::remove(path_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path path_;
};

// Line `n` of writer `writer`: "w<writer>-<n>:" and a run of the writer's own letter, of lengths from none to
// twice the size of the stream's buffer (a longer text than the buffer leaves a stream in several writes).
std::string lineOf(int writer, int n) {
    const std::size_t length = static_cast<std::size_t>(n) * 1237 % (2 * BUFSIZ + 100);
    return "w" + std::to_string(writer) + "-" + std::to_string(n) + ":" +
           std::string(length, static_cast<char>('a' + writer)) + "\n";
}

constexpr int kLinesEach = 400;

void writeLines(std::FILE* stream, int writer) {
    for (int n = 0; n < kLinesEach; ++n) {
        write_whole_lines(stream, lineOf(writer, n));
    }
}

// Three threads of this process and a second process write one file, opened once and shared by the second
// process as a relaunched program shares its parent's standard output: every line arrives whole, once.
TEST(WholeLines, LinesOfConcurrentThreadsAndProcessesReachTheFileWhole) {
    const ScratchFile file;
    std::FILE* const stream = std::fopen(file.path().c_str(), "w");
    ASSERT_NE(stream, nullptr);
    constexpr int kThreads = 3;
    constexpr int kChildWriter = kThreads;
    // The child writes from its only thread (a process forked from one running threads may start none).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writeLines(stream, kChildWriter);
        ::_exit(0);
    }
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kThreads; ++writer) {
        threads.emplace_back([stream, writer] { writeLines(stream, writer); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::fclose(stream);

    std::map<std::string, int> expected;
    for (int writer = 0; writer <= kChildWriter; ++writer) {
        for (int n = 0; n < kLinesEach; ++n) {
            ++expected[lineOf(writer, n)];
        }
    }
    std::map<std::string, int> arrived;
    std::istringstream lines(file.contents());
    int torn = 0;
    for (std::string line; std::getline(lines, line);) {
        line += '\n';
        if (expected.count(line) == 0 && ++torn <= 3) {
            ADD_FAILURE() << "a line not written whole: " << line.substr(0, 80);
        }
        ++arrived[line];
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(arrived.size(), expected.size());
    EXPECT_TRUE(arrived == expected);
}

// What another writer left in the stream's buffer and has not flushed leaves first, before the whole lines.
TEST(WholeLines, WhatTheStreamHeldGoesFirst) {
    const ScratchFile file;
    std::FILE* const stream = std::fopen(file.path().c_str(), "w");
    ASSERT_NE(stream, nullptr);
    std::fputs("buffered\n", stream);
    write_whole_lines(stream, "whole\n");
    EXPECT_EQ(file.contents(), "buffered\nwhole\n");
    std::fclose(stream);
}

}  // namespace
}  // namespace tavit::platform::log
