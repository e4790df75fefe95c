#include "tavit/crash/Event.h"

#include <stdexcept>
#include <vector>

#include "tavit/system/Random.h"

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
    static constexpr char kDigits[] = "0123456789abcdef";
    std::vector<unsigned char> bytes((hex_digits + 1) / 2);
    if (!system::fill_random(bytes)) {
        throw std::runtime_error("The system's random source failed.");
    }
    std::string id(hex_digits, '0');
    for (std::size_t i = 0; i < hex_digits; ++i) {
        id[i] = kDigits[(bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0xF];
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
