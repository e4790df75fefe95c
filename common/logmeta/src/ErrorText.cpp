/*
 * Builds an error line and logs it: "Save failed" with "disk full" gives "Save failed ERROR=disk
 * full", and an empty error text still leaves " ERROR=".
 */
#include "tavit/common/logmeta/ErrorText.h"

#include "tavit/common/logmeta/LoggerMetadataKey.h"

namespace tavit::common::logmeta {

void logWithError(const platform::log::Logger& log, platform::log::Level level, const std::string& message,
                  const std::string& errorText) {
    std::string text = message;
    text.append(" ERROR=").append(errorText);
    log.log(level, text, metadata({{LoggerMetadataKey::error, errorText}}));
}

}  // namespace tavit::common::logmeta
