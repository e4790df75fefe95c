// The seven levels of the logging front end, lowest first.
#pragma once

#include <string_view>

namespace tavit::platform::log {

enum class Level { trace, debug, info, notice, warning, error, critical };

// The level's name as the front end writes it: "trace", "debug", "info", "notice", "warning", "error",
// "critical".
constexpr std::string_view levelName(Level level) {
    switch (level) {
        case Level::trace:
            return "trace";
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::notice:
            return "notice";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
        case Level::critical:
            return "critical";
    }
    return "unknown";
}

}  // namespace tavit::platform::log
