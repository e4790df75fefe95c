// How a log line and a screen carry a caught error: its text, and the line "<message> ERROR=<text>" with
// the text attached under the error metadata key.
#pragma once

#include <exception>
#include <string>

#include "tavit/log/Logger.h"

namespace tavit::common::logmeta {

// The error's what(), or "Unknown error" for what is not a std::exception.
std::string errorText(const std::exception_ptr& error);

// Logs "<message> ERROR=<errorText>" at `level`, with the text under the error metadata key.
void logWithError(const platform::log::Logger& log, platform::log::Level level, const std::string& message,
                  const std::string& errorText);

}  // namespace tavit::common::logmeta
