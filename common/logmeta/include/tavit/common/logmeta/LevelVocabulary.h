// The three text forms of a front-end level used in log lines.
#pragma once

#include <string_view>

#include "tavit/common/logger/Logger.h"

namespace tavit::common::logmeta {

// Three-letter tag: "TRC", "DBG", "INF", "NTC", "WRN", "ERR", "CRT".
std::string_view simpleDescription(logger::Level level);
// Always five characters: cut after five ("NOTIC") or padded with spaces ("INFO ").
std::string_view description(logger::Level level);
// One coloured emoji per level, UTF-8.
std::string_view emoji(logger::Level level);

}  // namespace tavit::common::logmeta
