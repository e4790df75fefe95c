#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavit/log/LogHandler.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/testing/ForbidThreadStarts.h"

namespace tavit::platform::oslog {
namespace {

std::atomic<int> g_linesMade{0};

std::string countedLine(const log::RecordCopy& record) {
    ++g_linesMade;
    return std::string(record.message());
}

// Threads hand over records whose line the sender makes, whole ones and ones written in place, while it
// sends and gives their buffers back: Flush() returns only once every record handed over before it has
// been sent, each as what it was handed over as, and the sink's end sends what is left.
TEST(JournaldSink, SendsEveryRecordHandedOverBeforeAFlushAndTheRestAsItEnds) {
    constexpr int kThreads = 4;
    constexpr int kRecordsEach = 200;
    g_linesMade = 0;
    const auto names = std::make_shared<const OsLogNames>(OsLogNames{"com.tavit.tests", "Sink"});
    {
        JournaldSink sink;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&sink, &names, t] {
                for (int n = 0; n < kRecordsEach; ++n) {
                    auto record = std::make_shared<const log::RecordCopy>(
                        log::Level::info, std::chrono::system_clock::now(), "record " + std::to_string(n),
                        log::Metadata{}, "JournaldSinkTest.cpp", "run", 1);
                    sink.TakeDeferred(DeferredOsLogRecord{names, OsLogType::Default, record, &countedLine});
                    if (n % 50 == 0) {
                        sink.Take(OsLogRecord{"com.tavit.tests", "Sink", OsLogType::Default, "whole"});
                    }
                    if (n % 3 == 0) {
                        sink.TakeWritten(
                            names, OsLogType::Default,
                            MessageWriter{[](std::string& out, const void*) { out += "written"; }, nullptr});
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        sink.Flush();
        EXPECT_EQ(g_linesMade.load(), kThreads * kRecordsEach);

        auto last = std::make_shared<const log::RecordCopy>(
            log::Level::info, std::chrono::system_clock::now(), "last", log::Metadata{},
            "JournaldSinkTest.cpp", "run", 2);
        sink.TakeDeferred(DeferredOsLogRecord{names, OsLogType::Default, last, &countedLine});
    }
    EXPECT_EQ(g_linesMade.load(), kThreads * kRecordsEach + 1);
}

std::mutex g_madeMutex;
std::vector<std::string> g_made;

std::string keptLine(const log::RecordCopy& record) {
    const std::lock_guard lock(g_madeMutex);
    g_made.emplace_back(record.message());
    return g_made.back();
}

// Exit status of the child: 0 when every record was sent in order by Flush() and the sink's end.
int logWithoutASender() {
    ::alarm(10);  // a Flush() that waits for a sender that never comes
    {
        // Starts the process's launcher, which stays a while.
        JournaldSink first;
        first.Take(OsLogRecord{"com.tavit.tests", "Sink", OsLogType::Default, "first"});
        first.Flush();
    }
    if (!tavit::testing::forbidThreadStarts(tavit::testing::ThreadStarts::ofEveryThread))
        return 2;
    const auto names = std::make_shared<const OsLogNames>(OsLogNames{"com.tavit.tests", "Sink"});
    const auto hand = [&names](JournaldSink& sink, int n) {
        auto record = std::make_shared<const log::RecordCopy>(
            log::Level::info, std::chrono::system_clock::now(), std::to_string(n), log::Metadata{},
            "JournaldSinkTest.cpp", "run", 1);
        sink.TakeDeferred(DeferredOsLogRecord{names, OsLogType::Default, record, &keptLine});
    };
    std::vector<std::string> expected;
    {
        JournaldSink sink;
        for (int n = 0; n < 5; ++n) {
            hand(sink, n);
            expected.push_back(std::to_string(n));
        }
        sink.Flush();
        if (g_made != expected)
            return 1;
        // Once the sink knows there is no sender, records are sent as they are handed over.
        hand(sink, 5);
        expected.emplace_back("5");
        if (g_made != expected)
            return 1;
    }
    return 0;
}

// The launcher cannot start the sender: Flush() and the end of the sink send the records themselves, in
// the order they were handed over.
TEST(JournaldSink, WithoutASenderFlushSendsTheRecordsItself) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a process that has several";
#endif
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        ::_exit(logWithoutASender());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "this system does not let a process filter its own system calls";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavit::platform::oslog
