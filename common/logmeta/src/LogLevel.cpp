#include "tavit/common/logmeta/LogLevel.h"

#include <array>
#include <utility>

namespace tavit::common::logmeta {

namespace {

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

logger::Level frontEndLevel(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return logger::Level::trace;
        case LogLevel::debug:
            return logger::Level::debug;
        case LogLevel::info:
            return logger::Level::info;
        case LogLevel::warning:
            return logger::Level::warning;
        case LogLevel::error:
            return logger::Level::error;
    }
    return logger::Level::debug;
}

}  // namespace tavit::common::logmeta
