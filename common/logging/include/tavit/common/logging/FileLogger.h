// The actor that owns the process's log file: one per process, shared by the file handlers of every
// logger. A line handed to it is queued; one background task at a time takes everything queued, appends it
// in one write and synchronises the file to storage once, so the caller never waits and a burst of lines
// costs one wake-up and one synchronisation rather than one per line. Writes never overlap; lines appear in
// the order in which they were handed over. Failures are reported through reportError() and never reach
// the caller. The write tasks belong to the logger's own scope, which the destructor joins before anything
// they use goes away.
//
// It is also the writer of the set-up's console lines: a handler hands over the record copied out of its
// call, and the line is formatted here, off the caller's thread, then printed on standard output in the
// order handed over, before the batch's file lines. flush() and the destructor cover those lines too.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/Task.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/common/logging/LogFormatter.h"
#include "tavit/common/logmeta/Component.h"
#include "tavit/log/HandOffQueue.h"
#include "tavit/log/LogHandler.h"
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

    // Queues the line and, unless a write task is under way (it takes the line too), starts one; the caller
    // does not wait.
    void writeInBackground(std::string line);

    // A line formatted by the writer: the record of a call, the handler's formatter (null: the message
    // alone) and the handler's own metadata (null: none), for the file or for standard output.
    struct DeferredLine {
        std::shared_ptr<const platform::log::RecordCopy> record;
        std::shared_ptr<const LogFormatter> formatter;
        std::shared_ptr<const platform::log::Metadata> metadata;
        bool toConsole = false;
    };
    // Queues the line as writeInBackground(std::string) does.
    void writeInBackground(DeferredLine line);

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
    struct Queued {
        std::string text;
        DeferredLine deferred;
    };

    void enqueue(Queued line);
    // Actor-isolated: writes what is queued until nothing is.
    platform::async::Task<void> drain();
    // Formats the batch's deferred lines, prints its console lines, then writes its file lines.
    void writeBatch(std::vector<Queued>& batch);
    // Appends the lines, each with a line end, in one write, then synchronises the file once.
    void writeLines(const std::vector<std::string>& lines);

    platform::oslog::OsLog errorLog_;
    std::filesystem::path fileURL_;
    int fileHandle_ = -1;
    std::unique_ptr<platform::async::ThreadPool> ownPool_;
    platform::async::Executor& background_;
    platform::async::Strand strand_;
    platform::log::HandOffQueue<Queued> queue_;
    // A drain task is under way: lines queued meanwhile are its to write.
    std::atomic<bool> draining_{false};
    platform::async::AsyncScope scope_;
};

}  // namespace tavit::common::logging
