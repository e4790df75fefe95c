// Appends telemetry events to a file next to the component's log files, one record per event: a header
// line with the time and the event name, the envelope as pretty-printed JSON with sorted keys, and an
// empty line. The file comes into being with the first write.
//
// Records written at the same time never interleave: each write holds an exclusive lock on the file
// while it appends, so a record always lands whole at the end, also when another process appends to the
// same file.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tavit/async/Task.h"
#include "tavit/common/logmeta/Component.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/telemetry/TelemetryDestination.h"
#include "tavit/log/Logger.h"

namespace tavit::common::telemetry {

class FileTelemetryDestination final : public TelemetryDestination {
  public:
    // The file lies in the component's folder under `logsRoot` (empty: the process's log root), named
    // after the time the destination is made. Creates neither folder nor file.
    explicit FileTelemetryDestination(logmeta::Component component, std::filesystem::path logsRoot = {});

    // "com.tavit.tfm__powerpoint_addin__telemetry__2026_12_12__21_29_28.log"
    static std::string fileName(logmeta::Component component, std::chrono::system_clock::time_point made);

    const std::filesystem::path& fileUrl() const { return fileUrl_; }

    platform::async::Task<bool> write(AnyTelemetryWritable envelope,
                                      bool convertKeysToSnakeCase) const override;

  private:
    bool append(const AnyTelemetryWritable& envelope, bool convertKeysToSnakeCase) const;

    platform::log::Logger log_;
    std::filesystem::path fileUrl_;
    // Made once, shared by the copies of the destination.
    std::shared_ptr<const JSONWriter> jsonEncoder_;
    std::shared_ptr<const JSONWriter> jsonSnakeEncoder_;
};

// "2026-12-12 21:29:28.042 +0100": the header time of a telemetry record, in the current time zone.
std::string telemetryRecordTime(std::chrono::system_clock::time_point time);

}  // namespace tavit::common::telemetry
