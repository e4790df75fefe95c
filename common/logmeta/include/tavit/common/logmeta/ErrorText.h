// How a log line carries a caught error: the line "<message> ERROR=<text>" with the text attached under
// the error metadata key (the text of a thrown value is platform::exception_text's).
#pragma once

#include <exception>
#include <string>

#include "tavit/log/Logger.h"

namespace tavit::common::logmeta {

// Logs "<message> ERROR=<errorText>" at `level`, with the text under the error metadata key.
void logWithError(const platform::log::Logger& log, platform::log::Level level, const std::string& message,
                  const std::string& errorText);

}  // namespace tavit::common::logmeta
