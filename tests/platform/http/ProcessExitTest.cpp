// A host may end its process at any time after the library made its I/O thread and sessions: while the I/O
// thread still sets libcurl up and a session's anchors are still being read on their builder's thread, and
// without taking anything down first. TLS's state must outlive every thread and static that uses it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"

namespace tavit::platform::http {
namespace {

using namespace std::chrono_literals;

// Made before main, as the library's process-wide objects are: its destructor runs after whatever the
// process registered for its exit later.
std::unique_ptr<IoThread> g_io;

[[noreturn]] void startAndExit(std::chrono::milliseconds after) {
    g_io = std::make_unique<IoThread>();
    // The system's anchors take tens of milliseconds to read: their store is still being built on a
    // thread of its own as the process exits.
    static Session session(*g_io);
    std::this_thread::sleep_for(after);
    std::exit(0);
}

TEST(ProcessExitTest, AProcessEndingAsItsIoThreadAndAnchorsStartUpEndsCleanly) {
    // Each in a new process of its own, where nothing else has set TLS up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::chrono::milliseconds after : {0ms, 1ms, 3ms, 6ms, 10ms, 20ms}) {
        EXPECT_EXIT(startAndExit(after), ::testing::ExitedWithCode(0), "")
            << "exit after " << after.count() << " ms";
    }
}

}  // namespace
}  // namespace tavit::platform::http
