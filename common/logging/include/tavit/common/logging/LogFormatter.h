// Turns one log record into one line for a destination: the console, the OS log or the log file.
//
//   console  21:42:33.120 🟢INF  <message>    [Addin:120] [k=v]
//   oslog    <message>\n\n[func onConnection() at Addin.cpp:120]
//   file     2026-12-12 21:42:33.120 +0100 🟢[INFO ] [Addin.onConnection():120]  <message>  [k=v]
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/common/logging/DateFormatter.h"
#include "tavit/log/Level.h"
#include "tavit/log/LogHandler.h"
#include "tavit/log/MetadataValue.h"

namespace tavit::common::logging {

enum class Destination { console, oslog, file };

struct LogFormatter {
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Shared by every copy of the formatter; used from any thread.
    std::shared_ptr<const DateFormatter> dateFormatter;
    bool useEmoji = false;
    bool useSimpleLevel = false;
    Destination destination = Destination::console;
    // The current date and time; the system clock when empty.
    Clock now;

    // file: the source path as the compiler gives it; function: the function text (see LogSite).
    std::string format(platform::log::Level level, std::string_view message,
                       const platform::log::Metadata& metadata, std::string_view file,
                       std::string_view function, unsigned line) const;
    // The same with the time given rather than read from the clock.
    std::string format(std::chrono::system_clock::time_point date, platform::log::Level level,
                       std::string_view message, const platform::log::Metadata& metadata,
                       std::string_view file, std::string_view function, unsigned line) const;
    // Appends the line of format() to `out`.
    void append(std::string& out, std::chrono::system_clock::time_point date, platform::log::Level level,
                std::string_view message, const platform::log::Metadata& metadata, std::string_view file,
                std::string_view function, unsigned line) const;
    // The date a line made now shows: the clock's (none for an OS-log line).
    std::chrono::system_clock::time_point date() const;
};

// The metadata suffix of console and file lines: " [a=1, b=2]" in ascending key order, without the
// "Error" and "HResult" entries (the crash-report handler reads those); empty when nothing is left.
std::string metadataString(const platform::log::Metadata& metadata);

// The function text as lines show it: the text before its first "(" followed by "()".
std::string functionText(std::string_view function);

// The line of a record as a handler with this formatter writes it: the handler's metadata merged with the
// call's (per-call entries win) goes into the formatter; without a formatter the line is the message.
std::string formatRecord(const std::optional<LogFormatter>& formatter, const platform::log::LogRecord& record,
                         const platform::log::Metadata& merged);
// Appends the same to `out`, with the handler's own metadata `own` (null: none), merged only when there is
// some.
void appendRecord(std::string& out, const LogFormatter* formatter, const platform::log::LogRecord& record,
                  const platform::log::Metadata* own);
// Appends the line an OS-log formatter makes of a record (an OS-log line shows neither time nor metadata).
void appendOsLogLine(std::string& out, const platform::log::LogRecord& record);

}  // namespace tavit::common::logging
