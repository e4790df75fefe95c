// What the crash-report client records: levels, breadcrumbs and events, and their wire form (the JSON
// objects of the envelope protocol).
#pragma once

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::platform::crash {

enum class Level { debug, info, warning, error, fatal };

// "debug", "info", "warning", "error", "fatal".
std::string_view level_name(Level level);

struct Breadcrumb {
    Level level = Level::info;
    std::string category;
    // "default", "debug", "info", "error", "navigation", "http" ...; empty: not sent.
    std::string type;
    // Empty: not sent.
    std::string message;
    std::chrono::system_clock::time_point timestamp = std::chrono::system_clock::now();
    // An object, or null for none.
    nlohmann::json data;
};

struct ExceptionValue {
    std::string type;
    std::string value;
};

struct Event {
    // 32 lower-case hexadecimal digits; the client assigns one when empty.
    std::string event_id;
    Level level = Level::error;
    // The formatted message; empty: none.
    std::string message;
    std::vector<std::string> fingerprint;
    std::vector<ExceptionValue> exceptions;
    // Laid over the scope's tags.
    std::map<std::string, std::string> tags;
    // Empty: the time of the capture.
    std::optional<std::chrono::system_clock::time_point> timestamp;
};

// A new event or span identifier: `hex_digits` random lower-case hexadecimal digits.
std::string random_hex_id(std::size_t hex_digits);

// Seconds since the epoch with fractions, as the protocol's timestamps.
double timestamp_seconds(std::chrono::system_clock::time_point time);

nlohmann::json to_json(const Breadcrumb& breadcrumb);

}  // namespace tavit::platform::crash
