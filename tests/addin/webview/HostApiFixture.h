// What the host API tests share: a manual main loop that runs the calls, a started crash reporter whose
// finished transactions stay queued (its sending loop is never turned, so the queue counts them), the
// fake web view, and the log records per logger label.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "tavit/addin/webview/HostApi.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/system/Clocks.h"

namespace tavit::addin::webview::testing {

using platform::log::CaptureLogHandler;
using platform::log::Level;

// One capture per logger label, registered before the first logger of the process is made.
class LogCapture {
  public:
    static LogCapture& instance() {
        static LogCapture capture;
        return capture;
    }
    std::vector<CaptureLogHandler::Record> records(const std::string& label) {
        return handler(label)->records();
    }
    std::shared_ptr<CaptureLogHandler> handler(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto& handler = handlers_[label];
        if (!handler) {
            handler = std::make_shared<CaptureLogHandler>(Level::trace);
        }
        return handler;
    }

  private:
    LogCapture() {
        platform::log::LoggingSystem::bootstrap(
            [this](const std::string& label) -> std::shared_ptr<platform::log::LogHandler> {
                return handler(label);
            });
    }
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<CaptureLogHandler>> handlers_;
};

class HostApiTest : public ::testing::Test {
  protected:
    HostApiTest() {
        LogCapture::instance();
        char pattern[] = "/tmp/tavit-hostapi-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        platform::crash::Options options;
        // Never reached: nothing is sent while the sending loop stands still.
        options.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
        options.database_path = folder_;
        options.traces_sample_rate = 1.0;
        options.random = [] { return 0.0; };
        options.enable_crash_handler = false;
        EXPECT_TRUE(crash_.start(options, {platform::http::Session(io_), &sending_}));
    }
    ~HostApiTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void TearDown() override {
        loop_.close();
        scope_.close();
        sending_.close();
        crash_.close(std::chrono::milliseconds(0));
    }

    HostApiEnvironment environment() {
        // Bodies are read on the main loop here, so that a run of the loop answers a call.
        return HostApiEnvironment{loop_, scope_, clocks_, loop_, HostApiTracing{crash_}};
    }

    // Finished transactions so far.
    std::size_t transactionsSent() const { return crash_.queued_envelopes(); }

    std::vector<CaptureLogHandler::Record> logOf(const std::string& label) const {
        return LogCapture::instance().records(label);
    }

    // Posts and runs the loop until the call is answered.
    platform::webview::ScriptReply call(const std::string& name,
                                        std::optional<std::string> body = std::string("{}"),
                                        std::optional<platform::webview::FrameInfo> frame = serviceFrame()) {
        const std::size_t index = web_.post(name, std::move(frame), std::move(body));
        loop_.run_until_idle();
        EXPECT_TRUE(web_.reply(index).has_value()) << name << " was not answered";
        return web_.reply(index).value_or(platform::webview::ScriptReply{});
    }

    std::filesystem::path folder_;
    platform::http::IoThread io_;
    platform::async::ManualMainLoop sending_;
    platform::crash::CrashReporter crash_;
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"host api calls"};
    platform::system::ManualClocks clocks_{
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1469918176385))};
    FakeUserContentController web_;
};

inline platform::webview::ScriptReply valueReply(platform::webview::ScriptValue value) {
    return {std::move(value), std::nullopt};
}
inline platform::webview::ScriptReply errorReply(std::string text) {
    return {std::nullopt, std::move(text)};
}

}  // namespace tavit::addin::webview::testing
