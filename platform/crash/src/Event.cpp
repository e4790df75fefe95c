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

// No generator kept per thread: a library that PowerPoint may unload keeps its thread-local storage small
// (a large block moves it to dynamic TLS, which outlives the unload in some tools' eyes), and ids are rare.
std::string random_hex_id(std::size_t hex_digits) {
    std::random_device device;
    const auto generator = [&device] { return (std::uint64_t{device()} << 32) | device(); };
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
