// The configured minimum log level, in the form stored in the settings, and its front-end level.
#pragma once

#include <optional>
#include <string_view>

#include "tavit/log/Logger.h"

namespace tavit::common::logmeta {

enum class LogLevel { verbose, debug, info, warning, error };

std::string_view rawValue(LogLevel level);
// Exact, case-sensitive match of a raw value; any other text gives nullopt.
std::optional<LogLevel> logLevelFromRawValue(std::string_view text);

// The front-end level used as a handler threshold. Notice and critical are never thresholds.
platform::log::Level frontEndLevel(LogLevel level);

}  // namespace tavit::common::logmeta
