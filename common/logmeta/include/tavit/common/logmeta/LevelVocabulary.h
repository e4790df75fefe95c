// The three text forms of a front-end level used in log lines.
#pragma once

#include <string_view>

#include "tavit/log/Logger.h"

namespace tavit::common::logmeta {

// Three-letter tag: "TRC", "DBG", "INF", "NTC", "WRN", "ERR", "CRT".
std::string_view simpleDescription(platform::log::Level level);
// Always five characters: cut after five ("NOTIC") or padded with spaces ("INFO ").
std::string_view description(platform::log::Level level);
// One coloured emoji per level, UTF-8.
std::string_view emoji(platform::log::Level level);

}  // namespace tavit::common::logmeta
