// Shared fixtures of the bridge tests: the records of the "NativeBridge" logger made during one test, and
// a stand-in PowerPoint with one registered deck, checked for leaked BSTRs and references at the end.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "../native/NativeFixture.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::addin::bridges::testing {

namespace ppt = tavit::standins::powerpoint;
using platform::log::CaptureLogHandler;
using platform::log::Level;
using Record = CaptureLogHandler::Record;

// The records of the loggers the presentation and slide-show events write to: the controller, the entry
// points and the player.
inline const std::shared_ptr<CaptureLogHandler>& eventsLogHandler() {
    static const std::shared_ptr<CaptureLogHandler> handler =
        std::make_shared<CaptureLogHandler>(Level::trace);
    return handler;
}

// The bridge's logger is made once per process, so its handler is registered before any test makes it.
inline CaptureLogHandler& bridgeLogHandler() {
    static const std::shared_ptr<CaptureLogHandler> handler = [] {
        auto capture = std::make_shared<CaptureLogHandler>(Level::trace);
        platform::log::LoggingSystem::bootstrap(
            [capture](const std::string& label) -> std::shared_ptr<platform::log::LogHandler> {
                if (label == "NativeBridge") {
                    return capture;
                }
                if (label == "Addin" || label == "PresentationBridge" || label == "SlideShowBridge" ||
                    label == "PresentationPlayer") {
                    return eventsLogHandler();
                }
                return nullptr;
            });
        return capture;
    }();
    return *handler;
}

// The bridge's records since the test began.
class BridgeLog {
  public:
    BridgeLog() : start_(bridgeLogHandler().records().size()) {
        EXPECT_EQ(NativeBridge::log().handler().get(), &bridgeLogHandler());
    }
    std::vector<Record> records() const {
        std::vector<Record> all = bridgeLogHandler().records();
        return {all.begin() + static_cast<std::ptrdiff_t>(start_), all.end()};
    }
    void clear() { start_ = bridgeLogHandler().records().size(); }

  private:
    std::size_t start_;
};

class BridgeLogTest : public ::testing::Test {
  protected:
    BridgeLog log_;
};

// One registered deck of a stand-in PowerPoint; the registry is empty again at the end.
class BridgeDeckTest : public native::testing::NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        deck = app->presentations().Add("/Users/p/Deck.pptx");
        id = native::g_documents.AddPresentation(deck->unknown()).first;
    }
    void TearDown() override {
        native::g_documents.RemovePresentation(deck->unknown());
        EXPECT_EQ(native::g_documents.size(), 0u);
        deck.reset();
        app.reset();
        NativeTest::TearDown();
    }

    // Runs a request task on a manual main loop of its own until nothing is left to do, and gives its value
    // or throws what it threw.
    template <class T>
    T runToEnd(platform::async::Task<T> task) {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
        {
            platform::async::AsyncScope scope("test");
            platform::async::ManualMainLoop loop;
            scope.spawn(loop, keep(std::move(task), &value, &error));
            loop.run_until_idle();
        }
        if (error)
            std::rethrow_exception(error);
        EXPECT_TRUE(value.has_value()) << "the request did not end";
        if constexpr (!std::is_void_v<T>)
            return std::move(value).value();
    }

    BridgeLog log_;
    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
    std::uint64_t id = 0;

  private:
    template <class T, class Kept>
    static platform::async::Task<void> keep(platform::async::Task<T> task, std::optional<Kept>* value,
                                            std::exception_ptr* error) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value->emplace(true);
            } else {
                value->emplace(co_await std::move(task));
            }
        } catch (...) {
            *error = std::current_exception();
        }
    }
};

}  // namespace tavit::addin::bridges::testing
