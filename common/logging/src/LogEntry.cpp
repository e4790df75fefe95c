#include "tavit/common/logging/LogEntry.h"
#include <nlohmann/json.hpp>

namespace tavit::common::logging {

void to_json(nlohmann::json& json, const LogEntry::Attributes& attributes) {
    json = nlohmann::json{{"level", attributes.level},
                          {"file", attributes.file},
                          {"function", attributes.function},
                          {"line", attributes.line},
                          {"iso8601Timestamp", attributes.iso8601Timestamp},
                          {"thread", attributes.thread},
                          {"context", attributes.context}};
}

void to_json(nlohmann::json& json, const LogEntry& entry) {
    json = nlohmann::json{
        {"timestamp", entry.timestamp}, {"message", entry.message}, {"attributes", entry.attributes}};
}

}  // namespace tavit::common::logging
