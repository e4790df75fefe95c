/*
 * Translates the configured level to and from its stored text through one table searched in both
 * directions, and to a front-end level through a switch.
 */
#include "tavit/common/logmeta/LogLevel.h"

#include <array>
#include <utility>

namespace tavit::common::logmeta {

namespace {

// The size must equal the number of rows: with a row too few, the last pair would be zeroed and an
// empty text would read as verbose.
constexpr std::array<std::pair<LogLevel, std::string_view>, 5> kRawValues{{
    {LogLevel::verbose, "verbose"},
    {LogLevel::debug, "debug"},
    {LogLevel::info, "info"},
    {LogLevel::warning, "warning"},
    {LogLevel::error, "error"},
}};

}  // namespace

std::string_view rawValue(LogLevel level) {
    for (const auto& [candidate, text] : kRawValues) {
        if (candidate == level) {
            return text;
        }
    }
    // A level without a row gives an empty view.
    return {};
}

std::optional<LogLevel> logLevelFromRawValue(std::string_view text) {
    for (const auto& [level, raw] : kRawValues) {
        if (raw == text) {
            return level;
        }
    }
    return std::nullopt;
}

platform::log::Level frontEndLevel(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return platform::log::Level::trace;
        case LogLevel::debug:
            return platform::log::Level::debug;
        case LogLevel::info:
            return platform::log::Level::info;
        case LogLevel::warning:
            return platform::log::Level::warning;
        case LogLevel::error:
            return platform::log::Level::error;
    }
    // Only a value outside the enumerators gets here.
    return platform::log::Level::debug;
}

}  // namespace tavit::common::logmeta
