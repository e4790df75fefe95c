// What the telemetry tests share: a scratch folder, a destination that keeps what it is handed, and a
// reader that takes a telemetry file apart into its records (and fails the test on a malformed one).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/telemetry/TelemetryDestination.h"

namespace tavit::common::telemetry::testing {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-telemetry-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct TelemetryRecord {
    std::string time;
    std::string event;
    nlohmann::json json;
};

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every record: "<time> [<event>]", a line feed, JSON over several lines, an empty line.
inline std::vector<TelemetryRecord> readRecords(const std::filesystem::path& file) {
    static const std::regex header(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}) \[([^\]\n]*)\])");
    const std::string content = readFile(file);
    std::vector<TelemetryRecord> records;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\n\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated record: " << content.substr(start);
            break;
        }
        const std::string chunk = content.substr(start, end - start);
        const std::size_t lineEnd = chunk.find('\n');
        std::smatch match;
        const std::string firstLine = chunk.substr(0, lineEnd);
        if (lineEnd == std::string::npos || !std::regex_match(firstLine, match, header)) {
            ADD_FAILURE() << "malformed record: " << chunk;
            break;
        }
        const std::string json = chunk.substr(lineEnd + 1);
        EXPECT_NE(json.find('\n'), std::string::npos) << "not pretty-printed: " << json;
        records.push_back({match[1], match[2], nlohmann::json::parse(json)});
        start = end + 2;
    }
    return records;
}

// Keeps the JSON of every envelope it is handed, written as a destination would write it.
class RecordingDestination final : public TelemetryDestination {
  public:
    explicit RecordingDestination(bool result = true) : result_(result) {}

    platform::async::Task<bool> write(AnyTelemetryWritable envelope,
                                      bool convertKeysToSnakeCase) const override {
        const JSONWriter writer{false, false,
                                convertKeysToSnakeCase ? JSONWriter::KeyEncoding::convertToSnakeCase
                                                       : JSONWriter::KeyEncoding::useDefaultKeys};
        const std::string text = writer.encode(envelope);
        std::lock_guard lock(mutex_);
        written_.push_back(nlohmann::ordered_json::parse(text));
        co_return result_;
    }

    std::vector<nlohmann::ordered_json> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

  private:
    const bool result_;
    mutable std::mutex mutex_;
    mutable std::vector<nlohmann::ordered_json> written_;
};

// Keeps each envelope's event name and its event's own data, as the feature tests read what they sent.
class EventRecordingDestination final : public TelemetryDestination {
  public:
    platform::async::Task<bool> write(AnyTelemetryWritable envelope, bool) const override {
        std::lock_guard lock(mutex_);
        events_.push_back(envelope.event);
        data_.push_back(encodeValue(envelope)["data"]["data"]);
        co_return true;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Json> data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> events_;
    mutable std::vector<Json> data_;
};

}  // namespace tavit::common::telemetry::testing
