#include "tavit/log/ScopedLogCapture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tavit/log/Logger.h"

namespace tavit::platform::log {
namespace {

std::vector<std::string> messages(const CaptureLogHandler& capture) {
    std::vector<std::string> out;
    for (const auto& record : capture.records())
        out.push_back(record.message);
    return out;
}

// The registration is process-wide, so it is made in a child process; the child's exit status counts the
// expectations that failed.
TEST(ScopedLogCapture, TheLiveCaptureGetsTheRecordsOfLoggersMadeBeforeIt) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int failed = 0;
        const auto expect = [&failed](bool ok) { failed += ok ? 0 : 1; };
        expect(ScopedLogCapture::install());
        expect(!ScopedLogCapture::install());
        const Logger early("Early");
        auto first = std::make_shared<CaptureLogHandler>(Level::trace);
        auto second = std::make_shared<CaptureLogHandler>(Level::warning);
        {
            const ScopedLogCapture capture(first);
            early.debug("one");
            {
                // Only "Late" is taken by the inner capture, and only from warning on.
                const ScopedLogCapture inner(second, {"Late"});
                const Logger late("Late");
                late.info("below the level");
                late.warning("two");
                early.warning("to standard error");
            }
            early.info("three");
        }
        early.info("after the captures, to standard error");
        expect(messages(*first) == std::vector<std::string>{"one", "three"});
        expect(messages(*second) == std::vector<std::string>{"two"});
        std::_Exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavit::platform::log
