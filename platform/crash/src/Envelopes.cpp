// The text of envelopes and the folder they are stored in until the service took them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Core.h"

namespace tavit::platform::crash {

namespace fs = std::filesystem;

namespace {

bool is_crash_report(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.starts_with("crash-") && path.extension() == ".json";
}

bool is_stored_envelope(const fs::path& path) {
    return path.filename().string().starts_with("envelope-") && path.extension() == ".env";
}

}  // namespace

std::string dump(const nlohmann::json& value) {
    // Text that is not UTF-8 is repaired rather than losing the whole event.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void add_common_members(const Options& options, nlohmann::json& payload) {
    payload["platform"] = "native";
    if (!options.environment.empty()) {
        payload["environment"] = options.environment;
    }
    if (!options.release.empty()) {
        payload["release"] = options.release;
    }
    if (!options.dist.empty()) {
        payload["dist"] = options.dist;
    }
    payload["sdk"] = {{"name", kClientName}, {"version", kClientVersion}};
}

// The nanoseconds are padded with zeros to 20 digits so that names sorted as text are also in
// order of time, which stored_files() relies on: unpadded, "10" would sort before "9".
std::string envelope_file_name(const std::string& id) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%020lld",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::string name = "envelope-";
    name.append(stamp).append("-").append(id).append(".env");
    return name;
}

// Has no "sent_at" yet; the transport adds it when the envelope is sent.
nlohmann::json envelope_header(const std::string& event_id) {
    return {{"event_id", event_id}, {"sdk", {{"name", kClientName}, {"version", kClientVersion}}}};
}

// Sorts the folder's files by name pattern into crash reports and envelopes, both oldest first,
// and ignores other files. A folder that cannot be opened gives an empty result, not an exception.
StoredFiles stored_files(const fs::path& directory) {
    std::vector<std::pair<fs::file_time_type, fs::path>> reports;
    StoredFiles found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        // A finished write renames its ".tmp" file, so one found here counts as left over. This
        // must not run while an envelope is being written to the same folder: the writer would
        // lose its temporary file and its rename would fail.
        if ((name.starts_with("crash-") || name.starts_with("envelope-")) && path.extension() == ".tmp") {
            fs::remove(path, error);
        } else if (is_crash_report(path) && entry.is_regular_file(error)) {
            reports.emplace_back(entry.last_write_time(error), path);
        } else if (is_stored_envelope(path) && entry.is_regular_file(error)) {
            found.envelopes.push_back(path);
        }
    }
    // Reports are ordered by their last write and, where the times are equal, by path. Envelopes
    // need no time, as their names carry it.
    std::sort(reports.begin(), reports.end());
    for (auto& [time, path] : reports) {
        found.reports.push_back(std::move(path));
    }
    std::sort(found.envelopes.begin(), found.envelopes.end());
    return found;
}

// Writes to a sibling file and renames it over the target, so a reader finds the old content or
// the whole new one, never a part. For "envelope-1-a.env" the sibling is "envelope-1-a.tmp"; two
// targets that differ only in their extension would share it and must not be written at once.
// After a failure the temporary file can remain.
bool write_file_atomically(const fs::path& path, const std::string& text) {
    fs::path temporary = path;
    temporary.replace_extension(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed and checked before the rename, so that a full disk is noticed while the target
        // is still untouched. The end of the block closes the file.
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

EnvelopeTransport::Completion remove_when_answered(fs::path stored) {
    return [stored = std::move(stored)](int status) {
        // 0 (no answer), 429 (too many requests) and 5xx may pass, so the file stays for another
        // attempt. Other answers are final: 200 was accepted, and 400 would be refused again.
        if (status != 0 && status != 429 && status < 500) {
            std::error_code ignored;
            fs::remove(stored, ignored);
        }
    };
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    // An empty file puts this stream in a failed state, but the result is still an empty string;
    // nullopt is returned only when the file could not be opened.
    content << in.rdbuf();
    return content.str();
}

bool keep_if_not_oversized(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // A size that cannot be read is no reason to delete, so the file is kept; one of exactly the
    // limit is kept too.
    if (error || size <= kLongestStoredFile) {
        return true;
    }
    fs::remove(path, error);
    return false;
}

bool write_run_marker(const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ::getpid() << "\n";
    return static_cast<bool>(out.flush());
}

// Joins three lines: header, item header and payload. "length" counts the payload's bytes without
// the newline after it, so a payload of "{}" is announced as 2.
std::string make_envelope(const nlohmann::json& header, const std::string& item_type,
                          const std::string& payload) {
    const nlohmann::json item{{"type", item_type}, {"length", payload.size()}};
    return dump(header) + "\n" + dump(item) + "\n" + payload + "\n";
}

std::string iso8601_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // The fraction is split off in whole milliseconds, without rounding: 1234 gives second 1 and
    // remainder 234, written as 1970-01-01T00:00:01.234Z. Meant for times from 1970 on, where the
    // remainder is not negative.
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds % 1000));
    return text;
}

}  // namespace tavit::platform::crash
