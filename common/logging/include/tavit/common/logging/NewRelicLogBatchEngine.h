// The log service's batcher, one per process: an actor that collects log entries and uploads them in one
// request when 100 have come together and in any case every period (2 seconds). Sending is best effort:
// nothing is retried, answers are not read, and what is still waiting when the engine stops is lost. Its
// own problems go to standard output, never to a logger (that would feed itself).
//
// Every task it starts (appending, the periodic flush, uploads) belongs to its own scope, which stop()
// and the destructor close: the I/O thread of the session must outlive the engine.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/Task.h"
#include "tavit/common/logging/LogEntry.h"
#include "tavit/http/Session.h"

namespace tavit::common::logging {

class NewRelicLogBatchEngine {
  public:
    // What the process lends the engine.
    // The executor and the clock are references: an engine without them does not compile.
    struct Dependencies {
        // The process's shared session.
        platform::http::Session session;
        // Background-priority executor of its tasks; the actor's strand runs on it.
        platform::async::Executor& background;
        // The continuous clock of the periodic flush.
        platform::async::Clock& clock;
        std::chrono::duration<double> period{2.0};
    };

    static constexpr std::int64_t batchSizeLimit = 100;

    NewRelicLogBatchEngine(std::map<std::string, std::string> commonAttributes, std::string endpointUrl,
                           std::string licenseKey, Dependencies dependencies);
    // Stops (see stop()).
    ~NewRelicLogBatchEngine();
    NewRelicLogBatchEngine(const NewRelicLogBatchEngine&) = delete;
    NewRelicLogBatchEngine& operator=(const NewRelicLogBatchEngine&) = delete;

    const std::map<std::string, std::string>& commonAttributes() const { return commonAttributes_; }
    const std::string& endpointUrl() const { return endpointUrl_; }
    std::chrono::duration<double> period() const { return period_; }

    // Starts a background task that appends the entry; returns at once.
    void appendInBackground(LogEntry entry);
    // Actor-isolated: adds the entry to the batch, and flushes once the batch holds batchSizeLimit.
    platform::async::Task<void> append(LogEntry entry);
    // Actor-isolated, on the strand only: turns the batch into one upload and empties it.
    void flush();
    // Actor-isolated: compresses the body and starts its upload, without waiting for it.
    platform::async::Task<void> send(std::string body);
    // Starts the loop that flushes every period (once, by the factory).
    void startPeriodicFlush();

    // Ends the loop and every task in flight, uploads included, and waits for them; entries still
    // waiting are lost. From plain code, not from a task. Idempotent.
    void stop();

  private:
    platform::async::Task<void> flushPeriodically();
    static platform::async::Task<void> upload(platform::http::Session session,
                                              platform::http::Request request);

    // Touched on the strand only.
    std::vector<nlohmann::json> waitingBatch_;
    const std::chrono::duration<double> period_;
    const std::map<std::string, std::string> commonAttributes_;
    const std::string endpointUrl_;
    const std::string licenseKey_;
    platform::http::Session session_;
    platform::async::Executor& background_;
    platform::async::Clock& clock_;
    platform::async::Strand strand_;
    platform::async::AsyncScope scope_;
};

}  // namespace tavit::common::logging
