/*
 * Converts metadata keys to and from their texts and builds log metadata from pairs whose values
 * became text when each MetadataDescription was constructed.
 */
#include "tavit/common/logmeta/LoggerMetadataKey.h"

namespace tavit::common::logmeta {

std::string_view rawValue(LoggerMetadataKey key) {
    return key == LoggerMetadataKey::error ? "Error" : "HResult";
}

std::optional<LoggerMetadataKey> loggerMetadataKeyFromRawValue(std::string_view text) {
    if (text == "Error") {
        return LoggerMetadataKey::error;
    }
    if (text == "HResult") {
        return LoggerMetadataKey::hresult;
    }
    return std::nullopt;
}

platform::log::Metadata metadata(
    std::initializer_list<std::pair<LoggerMetadataKey, MetadataDescription>> pairs) {
    platform::log::Metadata result;
    for (const auto& [key, value] : pairs) {
        // Plain insertion would keep the first pair; here "a" then "b" for the error key leaves
        // "b".
        result.insert_or_assign(std::string(rawValue(key)), value.text());
    }
    return result;
}

}  // namespace tavit::common::logmeta
