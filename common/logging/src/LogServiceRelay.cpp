#include "tavit/common/logging/LogServiceRelay.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "tavit/common/logging/NewRelicLogHandler.h"

namespace tavit::common::logging {

struct LogServiceRelay::State {
    std::mutex mutex;
    std::shared_ptr<NewRelicLogBatchEngine> engine;
    // Counts the attachments, so that a handler knows when its own copy is stale.
    std::uint64_t generation = 0;
};

namespace {

class RelayedLogHandler final : public platform::log::BasicLogHandler {
  public:
    RelayedLogHandler(platform::log::Level level, std::string label,
                      std::shared_ptr<LogServiceRelay::State> state, LogFormatter::Clock clock)
        : BasicLogHandler(level),
          label_(std::move(label)),
          state_(std::move(state)),
          clock_(std::move(clock)) {}

    void log(const platform::log::LogRecord& record) override {
        std::shared_ptr<NewRelicLogHandler> handler;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->engine) {
                return;
            }
            if (!handler_ || generation_ != state_->generation) {
                handler_ = std::make_shared<NewRelicLogHandler>(logLevel(), metadata(), label_,
                                                                state_->engine, clock_);
                generation_ = state_->generation;
            }
            handler = handler_;
        }
        handler->log(record);
    }

  private:
    const std::string label_;
    const std::shared_ptr<LogServiceRelay::State> state_;
    const LogFormatter::Clock clock_;
    // Guarded by the state's mutex.
    std::shared_ptr<NewRelicLogHandler> handler_;
    std::uint64_t generation_ = 0;
};

}  // namespace

LogServiceRelay::LogServiceRelay() : state_(std::make_shared<State>()) {}

void LogServiceRelay::attach(std::shared_ptr<NewRelicLogBatchEngine> engine) {
    std::lock_guard lock(state_->mutex);
    state_->engine = std::move(engine);
    ++state_->generation;
}

ServiceLogHandlers::Maker LogServiceRelay::maker(LogFormatter::Clock clock) const {
    return [state = state_, clock](const std::string& label,
                                   platform::log::Level level) -> std::shared_ptr<platform::log::LogHandler> {
        return std::make_shared<RelayedLogHandler>(level, label, state, clock);
    };
}

}  // namespace tavit::common::logging
