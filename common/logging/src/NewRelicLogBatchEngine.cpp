#include "tavit/common/logging/NewRelicLogBatchEngine.h"

#include <cstdio>
#include <stdexcept>

#include "tavit/async/SequenceCheck.h"
#include "tavit/async/SleepFor.h"
#include "tavit/compression/Gzip.h"
#include "tavit/http/HttpError.h"
#include "tavit/log/WholeLines.h"

namespace tavit::common::logging {

namespace {

// The engine's channel for its own problems: logging them would feed the engine itself.
void printOwnProblem(const std::string& line) {
    platform::log::write_whole_lines(stdout, line + "\n");
}

}  // namespace

NewRelicLogBatchEngine::NewRelicLogBatchEngine(std::map<std::string, std::string> commonAttributes,
                                               std::string endpointUrl, std::string licenseKey,
                                               Dependencies dependencies)
    : period_(dependencies.period),
      commonAttributes_(std::move(commonAttributes)),
      endpointUrl_(std::move(endpointUrl)),
      licenseKey_(std::move(licenseKey)),
      session_(std::move(dependencies.session)),
      background_(dependencies.background),
      clock_(dependencies.clock),
      strand_(background_, "NewRelicLogBatchEngine"),
      scope_("NewRelicLogBatchEngine") {}

NewRelicLogBatchEngine::~NewRelicLogBatchEngine() {
    stop();
}

void NewRelicLogBatchEngine::stop() {
    scope_.close();
    strand_.close();
}

void NewRelicLogBatchEngine::appendInBackground(LogEntry entry) {
    // The scope ends before this object does, so the task may use it.
    scope_.spawn(background_, append(std::move(entry)));
}

platform::async::Task<void> NewRelicLogBatchEngine::append(LogEntry entry) {
    co_await platform::async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    nlohmann::json object;
    try {
        // The encoding refuses what the wire could not carry (text that is not UTF-8).
        object = nlohmann::json::parse(nlohmann::json(entry).dump());
    } catch (const nlohmann::json::exception&) {
        co_return;
    }
    waitingBatch_.push_back(std::move(object));
    if (static_cast<std::int64_t>(waitingBatch_.size()) >= batchSizeLimit) {
        flush();
    }
}

void NewRelicLogBatchEngine::flush() {
    TAVIT_CHECK_ON(strand_);
    if (waitingBatch_.empty()) {
        return;
    }
    nlohmann::json logs = nlohmann::json::array();
    for (auto& entry : waitingBatch_) {
        logs.push_back(std::move(entry));
    }
    waitingBatch_.clear();
    const nlohmann::json upload =
        nlohmann::json::array({{{"common", {{"attributes", commonAttributes_}}}, {"logs", std::move(logs)}}});
    std::string bytes;
    try {
        bytes = upload.dump();
    } catch (const nlohmann::json::exception& error) {
        printOwnProblem(std::string("ERROR: Unable to serialize the logs. ") + error.what());
        return;
    }
    scope_.spawn(strand_, send(std::move(bytes)));
}

platform::async::Task<void> NewRelicLogBatchEngine::send(std::string body) {
    co_await platform::async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    // Without a key the service would refuse every batch; the factory has warned that nothing is sent.
    if (licenseKey_.empty()) {
        co_return;
    }
    platform::http::Request request = platform::http::Request::post(endpointUrl_);
    request.timeout = std::chrono::seconds(60);
    request.follow_redirects = false;
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Api-Key", licenseKey_);
    request.headers.set("Accept", "*/*");
    try {
        request.body = platform::compression::gzip(body);
        request.headers.set("Content-Encoding", "gzip");
    } catch (const platform::compression::CompressionError& error) {
        printOwnProblem(std::string("WARNING: Unable to compress the request data using GZIP. ") + error.what());
        request.body = std::move(body);
    }
    scope_.spawn(background_, upload(session_, std::move(request)));
}

platform::async::Task<void> NewRelicLogBatchEngine::upload(platform::http::Session session,
                                                           platform::http::Request request) {
    try {
        co_await session.send(std::move(request));
    } catch (const platform::http::HttpError&) {
        // Neither the status nor a transport failure is looked at; the batch is not sent again (nor logged:
        // the line would be the next batch's).
    }
}

void NewRelicLogBatchEngine::startPeriodicFlush() {
    scope_.spawn(background_, flushPeriodically());
}

platform::async::Task<void> NewRelicLogBatchEngine::flushPeriodically() {
    const auto period = std::chrono::duration_cast<platform::async::Clock::duration>(period_);
    for (;;) {
        // Sleeps away from the batcher. The only interruption of a sleep here is the engine's stop,
        // which ends the loop (TaskCancelled).
        co_await platform::async::switch_to(background_);
        TAVIT_CHECK_ON(background_);
        co_await platform::async::sleep_for(clock_, period);
        co_await platform::async::switch_to(strand_);
        TAVIT_CHECK_ON(strand_);
        flush();
    }
}

}  // namespace tavit::common::logging
