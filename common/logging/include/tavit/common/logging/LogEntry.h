// One log line as the log service receives it, and its JSON object (keys exactly as the field names).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tavit::common::logging {

struct LogEntry {
    struct Attributes {
        // The record's level name: "trace" ... "critical".
        std::string level;
        std::string file;
        std::string function;
        std::uint64_t line = 0;
        // The same instant as timestamp, in the local time zone: 2026-12-12T22:42:08+01:00.
        std::string iso8601Timestamp;
        // The label of the logger that emitted the record.
        std::string thread;
        // The record's metadata, every value as text.
        std::map<std::string, std::string> context;

        friend bool operator==(const Attributes&, const Attributes&) = default;
    };

    // Milliseconds since 1970-01-01 00:00 UTC, the fraction cut off.
    std::int64_t timestamp = 0;
    std::string message;
    Attributes attributes;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

void to_json(nlohmann::json& json, const LogEntry::Attributes& attributes);
void to_json(nlohmann::json& json, const LogEntry& entry);

}  // namespace tavit::common::logging
