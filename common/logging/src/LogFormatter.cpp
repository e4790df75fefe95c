#include "tavit/common/logging/LogFormatter.h"

#include <charconv>
#include <iterator>
#include <vector>

#include "tavit/common/logmeta/LevelVocabulary.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"

namespace tavit::common::logging {

namespace {

std::string_view lastPathComponent(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last component without its extension; a leading dot is part of the name, not an extension.
std::string_view fileBase(std::string_view path) {
    const std::string_view name = lastPathComponent(path);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The text of a function before its first "(" (empty pieces dropped); empty when it is made only of "(".
std::string_view functionTextName(std::string_view function) {
    std::size_t start = 0;
    while (start < function.size()) {
        const std::size_t open = function.find('(', start);
        const std::size_t end = open == std::string_view::npos ? function.size() : open;
        if (end > start) {
            return function.substr(start, end - start);
        }
        start = end + 1;
    }
    return {};
}

// The function text as lines show it, given its name (see functionTextName()): the name followed by "()",
// or the text unchanged when it has no name.
void appendFunctionText(std::string& out, std::string_view function, std::string_view name) {
    if (name.empty()) {
        out.append(function);
        return;
    }
    out.append(name);
    out += "()";
}

void appendLineNumber(std::string& out, unsigned line) {
    char digits[16];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), line);
    out.append(digits, result.ptr);
}

// Appends an OS-log line: the message, then where it was logged.
void appendOsLogText(std::string& out, std::string_view message, std::string_view function,
                     std::string_view fileName, unsigned line) {
    out.reserve(out.size() + message.size() + function.size() + fileName.size() + 32);
    out.append(message);
    out += "\n\n[func ";
    appendFunctionText(out, function, functionTextName(function));
    out += " at ";
    out.append(fileName);
    out += ':';
    appendLineNumber(out, line);
    out += ']';
}

}  // namespace

std::string functionText(std::string_view function) {
    std::string text;
    appendFunctionText(text, function, functionTextName(function));
    return text;
}

std::string metadataString(const platform::log::Metadata& metadata) {
    const std::string_view error = logmeta::rawValue(logmeta::LoggerMetadataKey::error);
    const std::string_view hresult = logmeta::rawValue(logmeta::LoggerMetadataKey::hresult);
    std::string joined;
    bool any = false;
    // The map is already in ascending key order.
    for (const auto& [key, value] : metadata) {
        if (key == error || key == hresult) {
            continue;
        }
        joined += any ? ", " : "";
        joined += key;
        joined += '=';
        joined += value.description();
        any = true;
    }
    if (!any) {
        return {};
    }
    std::string suffix = " [";
    suffix += joined;
    suffix += ']';
    return suffix;
}

std::string LogFormatter::format(platform::log::Level level, std::string_view message,
                                 const platform::log::Metadata& metadata, std::string_view file,
                                 std::string_view function, unsigned line) const {
    return format(date(), level, message, metadata, file, function, line);
}

std::string LogFormatter::format(std::chrono::system_clock::time_point date, platform::log::Level level,
                                 std::string_view message, const platform::log::Metadata& metadata,
                                 std::string_view file, std::string_view function, unsigned line) const {
    std::string out;
    append(out, date, level, message, metadata, file, function, line);
    return out;
}

std::chrono::system_clock::time_point LogFormatter::date() const {
    // An OS-log line carries no time.
    return destination == Destination::oslog ? std::chrono::system_clock::time_point()
           : now                             ? now()
                                             : std::chrono::system_clock::now();
}

void LogFormatter::append(std::string& out, std::chrono::system_clock::time_point date,
                          platform::log::Level level, std::string_view message,
                          const platform::log::Metadata& metadata, std::string_view file,
                          std::string_view function, unsigned line) const {
    if (destination == Destination::oslog) {
        appendOsLogText(out, message, function, lastPathComponent(file), line);
        return;
    }
    // Sized once: the date's text, the fixed pieces and the line number take at most 48 characters beside
    // the date pattern's and the pieces'.
    const std::string_view levelText =
        useSimpleLevel ? logmeta::simpleDescription(level) : logmeta::description(level);
    const std::string_view emoji = useEmoji ? logmeta::emoji(level) : std::string_view();
    const std::string_view base = fileBase(file);
    const std::string_view functionName = functionTextName(function);
    out.reserve(out.size() + (dateFormatter ? dateFormatter->pattern().size() + 16 : 0) + emoji.size() +
                levelText.size() + base.size() +
                (functionName.empty() ? function.size() : functionName.size()) + message.size() + 48);
    if (dateFormatter) {
        dateFormatter->appendTo(out, date);
    }
    out += ' ';
    out.append(emoji);
    if (destination == Destination::console) {
        out.append(levelText);
        out += "  ";
        out.append(message);
        out += "    [";
        out.append(base);
        out += ':';
        appendLineNumber(out, line);
        out += ']';
    } else {
        out += '[';
        out.append(levelText);
        out += "] [";
        out.append(base);
        out += '.';
        appendFunctionText(out, function, functionName);
        out += ':';
        appendLineNumber(out, line);
        out += "]  ";
        out.append(message);
        out += ' ';
    }
    if (!metadata.empty()) {
        out += metadataString(metadata);
    }
}

std::string formatRecord(const std::optional<LogFormatter>& formatter, const platform::log::LogRecord& record,
                         const platform::log::Metadata& merged) {
    if (!formatter) {
        return std::string(record.message);
    }
    return formatter->format(record.level, record.message, merged, record.file, record.function, record.line);
}

void appendRecord(std::string& out, const LogFormatter* formatter, const platform::log::LogRecord& record,
                  const platform::log::Metadata* own) {
    if (formatter == nullptr) {
        out.append(record.message);
        return;
    }
    if (own == nullptr) {
        formatter->append(out, formatter->date(), record.level, record.message, record.metadata, record.file,
                          record.function, record.line);
        return;
    }
    formatter->append(out, formatter->date(), record.level, record.message,
                      platform::log::mergeMetadata(own, record.metadata), record.file, record.function,
                      record.line);
}

void appendOsLogLine(std::string& out, const platform::log::LogRecord& record) {
    appendOsLogText(out, record.message, record.function, lastPathComponent(record.file), record.line);
}

}  // namespace tavit::common::logging
