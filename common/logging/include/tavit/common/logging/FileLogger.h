// The actor that owns the process's log file: one per process, shared by the file handlers of every
// logger. A line handed to it is queued; one background task at a time takes everything queued, appends it
// in one write and synchronises the file to storage once, so the caller never waits and a burst of lines
// costs one wake-up and one synchronisation rather than one per line. The buffers of written lines go back
// to the callers, who format their next lines into them: the writer frees no memory that a caller
// allocated, and a caller that logs steadily allocates none. Writes never overlap; lines appear in
// the order in which they were handed over. Failures are reported through reportError() and never reach
// the caller. No line is refused for its bytes: what is not UTF-8, and NUL, is written as U+FFFD, as the
// console's lines are printed. The write tasks belong to the logger's own scope, which the destructor joins
// before anything they use goes away.
//
// It is also the writer of the set-up's console lines: a handler hands over the line it formatted, and it
// is printed here, off the caller's thread, on standard output in the order handed over, before the
// batch's file lines. flush() and the destructor cover those lines too.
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

    // One line, formatted by the caller into a buffer of the logger's (see lineBuffer()).
    struct Line {
        // Printed on standard output rather than written to the file.
        bool toConsole = false;
        // Without line end.
        std::string text;
    };
    using LineBuffer = platform::log::HandOffQueue<Line>::Slot;

    // An empty buffer for a line, with the capacity of a line written earlier when there is one. Any
    // thread.
    LineBuffer lineBuffer();

    // Queues the line and, unless a write task is under way (it takes the line too), starts one; the caller
    // does not wait.
    void writeInBackground(std::string line);
    // The same for a line formatted into a buffer of lineBuffer() (its value).
    void writeInBackground(LineBuffer line);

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
    // Actor-isolated: writes what is queued until nothing is.
    platform::async::Task<void> drain();
    // Starts a write task unless one is under way (it takes what was queued).
    void startWriting();
    // Prints the batch's console lines, then writes its file lines; gives the buffers back.
    void writeBatch(platform::log::HandOffQueue<Line>::Node* oldest);
    // Adds the line as shown (text::utf8_shown: never refused for its bytes) and a line end to the bytes of
    // the next write, or reports why it cannot (no file).
    void appendFileLine(const std::string& line);
    // Writes the bytes gathered in one write, then synchronises the file once.
    void writeBytes();

    platform::oslog::OsLog errorLog_;
    std::filesystem::path fileURL_;
    int fileHandle_ = -1;
    std::unique_ptr<platform::async::ThreadPool> ownPool_;
    platform::async::Executor& background_;
    platform::async::Strand strand_;
    // The lines handed over and not yet written; keeps the buffers of a burst's lines.
    platform::log::HandOffQueue<Line> queue_{4096};
    // A drain task is under way: lines queued meanwhile are its to write.
    std::atomic<bool> draining_{false};
    // The writer's own, kept from batch to batch so that their memory is not asked for again.
    std::string console_;
    std::string bytes_;
    platform::async::AsyncScope scope_;
};

}  // namespace tavit::common::logging
