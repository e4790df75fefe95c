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

#include "tavit/oslog/OsLog.h"
#include "tavit/testing/ForbidThreadStarts.h"

namespace tavit::platform::oslog {
namespace {

std::atomic<int> g_sent{0};

void countSent(const std::string&, const std::string&, OsLogType, const std::string&) {
    ++g_sent;
}

// Appends the number the context points at.
MessageWriter numbered(const int& n) {
    return MessageWriter{[](std::string& out, const void* context) {
                             out += std::to_string(*static_cast<const int*>(context));
                         },
                         &n};
}

// Threads hand over records, whole ones and ones written in place, while the sink sends them and gives
// their buffers back: Flush() returns only once every record handed over before it has been sent, and the
// sink's end sends what is left.
TEST(JournaldSink, SendsEveryRecordHandedOverBeforeAFlushAndTheRestAsItEnds) {
    constexpr int kThreads = 4;
    constexpr int kRecordsEach = 200;
    constexpr int kWholeEach = kRecordsEach / 50;
    g_sent = 0;
    const auto names = std::make_shared<const OsLogNames>(OsLogNames{"com.tavit.tests", "Sink"});
    {
        JournaldSink sink(&countSent);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&sink, &names] {
                for (int n = 0; n < kRecordsEach; ++n) {
                    sink.TakeWritten(names, OsLogType::Default, numbered(n));
                    if (n % 50 == 0) {
                        sink.Take(OsLogRecord{"com.tavit.tests", "Sink", OsLogType::Default, "whole"});
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        sink.Flush();
        EXPECT_EQ(g_sent.load(), kThreads * (kRecordsEach + kWholeEach));

        const int last = -1;
        sink.TakeWritten(names, OsLogType::Default, numbered(last));
    }
    EXPECT_EQ(g_sent.load(), kThreads * (kRecordsEach + kWholeEach) + 1);
}

std::mutex g_sentMutex;
std::vector<std::string> g_messages;

void keepSent(const std::string&, const std::string&, OsLogType, const std::string& message) {
    const std::lock_guard lock(g_sentMutex);
    g_messages.push_back(message);
}

// Exit status of the child: 0 when every record was sent in order by Flush() and the sink's end.
int logWithoutASender() {
    ::alarm(10);  // a Flush() that waits for a sender that never comes
    {
        // Starts the process's launcher, which stays a while.
        JournaldSink first(&keepSent);
        first.Take(OsLogRecord{"com.tavit.tests", "Sink", OsLogType::Default, "first"});
        first.Flush();
    }
    g_messages.clear();
    if (!tavit::testing::forbidThreadStarts(tavit::testing::ThreadStarts::ofEveryThread))
        return 2;
    const auto names = std::make_shared<const OsLogNames>(OsLogNames{"com.tavit.tests", "Sink"});
    std::vector<std::string> expected;
    {
        JournaldSink sink(&keepSent);
        for (int n = 0; n < 5; ++n) {
            sink.TakeWritten(names, OsLogType::Default, numbered(n));
            expected.push_back(std::to_string(n));
        }
        sink.Flush();
        if (g_messages != expected)
            return 1;
        // Once the sink knows there is no sender, records are sent as they are handed over.
        const int five = 5;
        sink.TakeWritten(names, OsLogType::Default, numbered(five));
        expected.emplace_back("5");
        if (g_messages != expected)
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
