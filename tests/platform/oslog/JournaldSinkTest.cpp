#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavit/log/LogHandler.h"
#include "tavit/oslog/OsLog.h"

namespace tavit::platform::oslog {
namespace {

std::atomic<int> g_linesMade{0};

std::string countedLine(const log::RecordCopy& record) {
    ++g_linesMade;
    return std::string(record.message());
}

// Threads hand over records whose line the sender makes, and whole ones, while it sends: Flush() returns
// only once every record handed over before it has been sent, and the sink's end sends what is left.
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

}  // namespace
}  // namespace tavit::platform::oslog
