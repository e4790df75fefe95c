// What the OAuth2 tests share: a logger that keeps every line it lets through, and a main loop on which
// the tests await the library's tasks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2JSON.h"
#include "tavit/addin/oauth2/OAuth2Logger.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/Task.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2::testing {

class CapturingLogger : public OAuth2Logger {
  public:
    explicit CapturingLogger(OAuth2LogLevel threshold = OAuth2LogLevel::trace) : threshold_(threshold) {}

    OAuth2LogLevel level() const override { return threshold_; }

    void log(OAuth2LogLevel level, std::optional<std::string_view> module, std::optional<std::string_view>,
             std::optional<int>, std::optional<std::string_view> function,
             const OAuth2LogMessage& msg) override {
        if (level < threshold_) {
            return;
        }
        std::lock_guard lock(mutex_);
        lines_.push_back("[" + std::string(description(level)) + "] " + std::string(module.value_or("")) +
                         " " + std::string(function.value_or("")) + ": " + msg());
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Every line that holds `text`.
    std::vector<std::string> linesContaining(std::string_view text) const {
        std::vector<std::string> found;
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

  private:
    OAuth2LogLevel threshold_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
platform::async::Task<void> capture(platform::async::Task<T> task, Outcome<T>* outcome) {
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// A step's failure is kept as the OAuth2Error its value() throws.
template <typename T>
platform::async::Task<void> capture(platform::async::Task<OAuth2Result<T>> task, Outcome<T>* outcome) {
    try {
        OAuth2Result<T> result = co_await std::move(task);
        outcome->value.emplace(std::move(result).value());
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// A task without a value as one that gives true, for await().
inline platform::async::Task<bool> completing(platform::async::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

inline platform::async::Task<OAuth2Result<bool>> completing(platform::async::Task<OAuth2Result<void>> task) {
    const OAuth2Result<void> done = co_await std::move(task);
    if (!done) {
        co_return platform::fail(done.error());
    }
    co_return true;
}

// The error an authorization ended with; none when it ended with its parameters.
inline std::optional<OAuth2Error> failureOf(const OAuth2Result<OAuth2JSON>& outcome) {
    return outcome ? std::nullopt : std::optional<OAuth2Error>(outcome.error());
}

// The parameters an authorization ended with; none when it failed.
inline std::optional<OAuth2JSON> parametersOf(const OAuth2Result<OAuth2JSON>& outcome) {
    return outcome ? std::optional<OAuth2JSON>(*outcome) : std::nullopt;
}

// A test whose captured log lines may never hold one of the secrets it names.
class OAuth2Test : public ::testing::Test {
  protected:
    void TearDown() override {
        loop_.close();
        scope_.close();
        actor_.shutdown();
        for (const std::string& secret : secrets_) {
            EXPECT_TRUE(logger_->linesContaining(secret).empty())
                << "a log line holds the secret " << secret << ": "
                << logger_->linesContaining(secret).front();
        }
    }

    // How long await() lets a task run: a guard against a hang, generous for a loaded machine (a test reads
    // answers of megabytes).
    static constexpr std::chrono::seconds kAwaitLimit{30};

    // Runs the task on the main loop until it ends.
    template <typename T>
    Outcome<T> await(platform::async::Task<T> task) {
        Outcome<T> outcome;
        scope_.spawn(loop_, capture(std::move(task), &outcome));
        tavit::testing::waitUntil(loop_, [&] { return outcome.done; });
        return outcome;
    }

    template <typename T>
    Outcome<T> await(platform::async::Task<OAuth2Result<T>> task) {
        Outcome<T> outcome;
        scope_.spawn(loop_, capture(std::move(task), &outcome));
        tavit::testing::waitUntil(loop_, [&] { return outcome.done; });
        return outcome;
    }

    // The test's own sign-in actor, which the clients it makes run on.
    OAuth2Actor actor_;
    std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
    std::vector<std::string> secrets_;
    platform::async::AsyncScope scope_{"oauth2 test"};
    platform::async::ManualMainLoop loop_;
    // The system's clocks, read by the clients the test makes unless it hands them others.
    const platform::system::Clocks systemClocks_;
};

}  // namespace tavit::addin::oauth2::testing
