// The crash-report handler behind every logger (fourth in its list): each record it receives becomes a
// breadcrumb, and error and critical records become events first. It does nothing while the client is
// not started. Called on the logging thread; the client serialises its own state.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/log/LogHandler.h"

namespace tavit::common::crashreport {

// How a logging level reaches the crash reporter.
struct SentryLevelMapping {
    platform::crash::Level level;
    std::string_view breadcrumbType;
    bool event;
};
SentryLevelMapping sentryLevelMapping(platform::log::Level level);

// The metadata keys the handler reads.
inline constexpr const char* kErrorMetadataKey = "Error";
inline constexpr const char* kHResultMetadataKey = "HResult";

class SentryLogHandler final : public platform::log::BasicLogHandler {
  public:
    SentryLogHandler(platform::log::Level logLevel, platform::log::Metadata metadata, std::string label,
                     std::shared_ptr<platform::crash::CrashReporter> reporter);

    const std::string& label() const { return label_; }

    void log(const platform::log::LogRecord& record) override;

    // The crash-report maker of the logging set-up: a handler with empty metadata and the logger's label
    // for every logger.
    static logging::ServiceLogHandlers::Maker maker(std::shared_ptr<platform::crash::CrashReporter> reporter);

  private:
    std::string label_;
    std::shared_ptr<platform::crash::CrashReporter> reporter_;
};

}  // namespace tavit::common::crashreport
