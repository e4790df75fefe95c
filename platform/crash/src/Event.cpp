#include "tavit/crash/Event.h"

#include <random>

namespace tavit::platform::crash {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
        case Level::fatal:
            return "fatal";
    }
    return "error";
}

std::string random_hex_id(std::size_t hex_digits) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id(hex_digits, '0');
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < hex_digits; ++i) {
        if (i % 16 == 0) {
            bits = generator();
        }
        id[i] = kDigits[bits & 0xF];
        bits >>= 4;
    }
    return id;
}

double timestamp_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

nlohmann::json to_json(const Breadcrumb& breadcrumb) {
    nlohmann::json object{{"timestamp", timestamp_seconds(breadcrumb.timestamp)},
                          {"level", level_name(breadcrumb.level)}};
    if (!breadcrumb.category.empty()) {
        object["category"] = breadcrumb.category;
    }
    if (!breadcrumb.type.empty()) {
        object["type"] = breadcrumb.type;
    }
    if (!breadcrumb.message.empty()) {
        object["message"] = breadcrumb.message;
    }
    if (breadcrumb.data.is_object() && !breadcrumb.data.empty()) {
        object["data"] = breadcrumb.data;
    }
    return object;
}

}  // namespace tavit::platform::crash
