// The actor that owns the process's log file: one per process, shared by the file handlers of every
// logger. Each line handed to it is written in a background task of its own, appended and synchronised to
// storage on its own; writes never overlap. Lines appear in the order in which their tasks reach the
// actor. Failures are reported through reportError() and never reach the caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "tavit/async/Executor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/Task.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/common/logmeta/Component.h"

namespace tavit::common::logging {

class FileLogger {
  public:
    // Prepares the component's folder under `logsRoot` and the file named after `start`, and opens the
    // file for appending. Never fails: problems are reported and leave the handle absent. The writes run
    // on `background` when given (it must outlive this object), else on a background-priority thread of
    // the logger's own.
    FileLogger(logmeta::Component component, const std::filesystem::path& logsRoot,
               std::chrono::system_clock::time_point start, platform::async::Executor* background = nullptr);
    // Waits for the lines already handed over to be written, then stops.
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // "com.tavit.tfm__powerpoint_addin__2026_12_12__21_42_33.log": the start time in local time.
    static std::string fileName(logmeta::Component component, std::chrono::system_clock::time_point start);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    bool hasFileHandle() const { return fileHandle_ >= 0; }

    // Starts a background task that awaits write(line); the caller does not wait.
    void writeInBackground(std::string line);

    // Actor-isolated: appends the line and a line end, then synchronises the file to storage.
    platform::async::Task<void> write(std::string line);

    // The file logger's own error channel, which bypasses the loggers: the OS log (subsystem
    // "com.tavit.PowerPoint", category "FileLogger", type error) when that type is enabled, then always
    // "🔴[ERROR]: <message>" on standard output.
    static void reportError(const std::string& message);

  private:
    class PendingWrite;
    static platform::async::Task<void> handOver(FileLogger* self, std::string line, PendingWrite pending);
    void writeLine(const std::string& line);

    std::filesystem::path fileURL_;
    int fileHandle_ = -1;
    std::unique_ptr<platform::async::ThreadPool> ownPool_;
    platform::async::Executor& background_;
    platform::async::Strand strand_;
    std::mutex pendingMutex_;
    std::condition_variable pendingDone_;
    std::size_t pending_ = 0;
};

}  // namespace tavit::common::logging
