#include "tavit/common/logging/LogFormatter.h"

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

// An OS-log line: the message, then where it was logged.
std::string osLogText(std::string_view message, std::string_view function, std::string_view fileName,
                      unsigned line) {
    std::string out;
    out.reserve(message.size() + function.size() + fileName.size() + 32);
    out.append(message);
    out += "\n\n[func ";
    out += functionText(function);
    out += " at ";
    out.append(fileName);
    out += ':';
    out += std::to_string(line);
    out += ']';
    return out;
}

}  // namespace

const LogFormatter::Clock& clockOf(const LogFormatter* formatter) {
    static const LogFormatter::Clock kSystemClock;
    return formatter != nullptr ? formatter->now : kSystemClock;
}

std::string functionText(std::string_view function) {
    // The text is split at every "(" with empty pieces dropped; text made only of "(" has no piece.
    std::size_t start = 0;
    while (start < function.size()) {
        const std::size_t open = function.find('(', start);
        const std::size_t end = open == std::string_view::npos ? function.size() : open;
        if (end > start) {
            std::string text(function.substr(start, end - start));
            text += "()";
            return text;
        }
        start = end + 1;
    }
    return std::string(function);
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
    // An OS-log line carries no time.
    const auto date = destination == Destination::oslog ? std::chrono::system_clock::time_point()
                      : now                             ? now()
                                                        : std::chrono::system_clock::now();
    return format(date, level, message, metadata, file, function, line);
}

std::string LogFormatter::format(std::chrono::system_clock::time_point date, platform::log::Level level,
                                 std::string_view message, const platform::log::Metadata& metadata,
                                 std::string_view file, std::string_view function, unsigned line) const {
    if (destination == Destination::oslog) {
        return osLogText(message, function, lastPathComponent(file), line);
    }
    const std::string lineNumber = std::to_string(line);
    std::string out;

    const std::string timestamp = dateFormatter ? dateFormatter->string(date) : std::string();
    const std::string_view levelText =
        useSimpleLevel ? logmeta::simpleDescription(level) : logmeta::description(level);
    const std::string_view emoji = useEmoji ? logmeta::emoji(level) : std::string_view();
    const std::string suffix = metadataString(metadata);

    out.reserve(timestamp.size() + message.size() + suffix.size() + 96);
    out += timestamp;
    out += ' ';
    out.append(emoji);
    if (destination == Destination::console) {
        out.append(levelText);
        out += "  ";
        out.append(message);
        out += "    [";
        out.append(fileBase(file));
        out += ':';
        out += lineNumber;
        out += ']';
        out += suffix;
    } else {
        out += '[';
        out.append(levelText);
        out += "] [";
        out.append(fileBase(file));
        out += '.';
        out += functionText(function);
        out += ':';
        out += lineNumber;
        out += "]  ";
        out.append(message);
        out += ' ';
        out += suffix;
    }
    return out;
}

std::string formatRecord(const std::optional<LogFormatter>& formatter, const platform::log::LogRecord& record,
                         const platform::log::Metadata& merged) {
    if (!formatter) {
        return std::string(record.message);
    }
    return formatter->format(record.level, record.message, merged, record.file, record.function, record.line);
}

std::string formatRecord(const LogFormatter* formatter, const platform::log::RecordCopy& record,
                         const platform::log::Metadata* own) {
    if (formatter == nullptr) {
        return std::string(record.message());
    }
    if (own == nullptr) {
        return formatter->format(record.date(), record.level(), record.message(), record.metadata(),
                                 record.fileName(), record.function(), record.line());
    }
    return formatter->format(record.date(), record.level(), record.message(),
                             platform::log::mergeMetadata(own, record.metadata()), record.fileName(),
                             record.function(), record.line());
}

std::string osLogLine(const platform::log::RecordCopy& record) {
    return osLogText(record.message(), record.function(), record.fileName(), record.line());
}

}  // namespace tavit::common::logging
