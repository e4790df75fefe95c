// The actor that owns the process's log file: one per process, shared by the file handlers of every
// logger. Each line handed to it is written in a background task of its own, appended and synchronised to
// storage on its own; writes never overlap. Lines appear in the order in which their tasks reach the
// actor. Failures are reported through reportError() and never reach the caller. The write tasks belong
// to the logger's own scope, which the destructor joins before anything they use goes away.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/Task.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/common/logmeta/Component.h"
#include "tavit/oslog/OsLog.h"

namespace tavit::common::logging {

class FileLogger {
  public:
    // Prepares the component's folder under `logsRoot` and the file named after `start`, and opens the
    // file for appending. Never fails: problems are reported (see reportError(), under `osLogSubsystem`)
    // and leave the handle absent. The writes run on `background` when given (it must outlive this
    // object), else on a background-priority thread of the logger's own.
    FileLogger(logmeta::Component component, const std::filesystem::path& logsRoot,
               std::chrono::system_clock::time_point start, std::string osLogSubsystem,
               platform::async::Executor* background = nullptr);
    // Waits for the lines already handed over to be written (a line whose executor was closed is
    // dropped), then stops.
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // "com.tavit.tfm__powerpoint_addin__2026_12_12__21_42_33.log": the start time in local time.
    static std::string fileName(logmeta::Component component, std::chrono::system_clock::time_point start);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    bool hasFileHandle() const { return fileHandle_ >= 0; }

    // Starts a background task that awaits write(line); the caller does not wait.
    void writeInBackground(std::string line);

    // Continues once every line handed over so far (and any handed over meanwhile) is on storage: what a
    // process that is about to end awaits, since it ends without this object's destructor.
    platform::async::Task<void> flush();

    // Actor-isolated: appends the line and a line end, then synchronises the file to storage.
    platform::async::Task<void> write(std::string line);

    // The file logger's own error channel, which bypasses the loggers: the OS log (the set-up's
    // subsystem, category "FileLogger", type error) when that type is enabled, then always
    // "🔴[ERROR]: <message>" on standard output.
    void reportError(const std::string& message) const;

  private:
    void writeLine(const std::string& line);

    platform::oslog::OsLog errorLog_;
    std::filesystem::path fileURL_;
    int fileHandle_ = -1;
    std::unique_ptr<platform::async::ThreadPool> ownPool_;
    platform::async::Executor& background_;
    platform::async::Strand strand_;
    platform::async::AsyncScope scope_;
};

}  // namespace tavit::common::logging
