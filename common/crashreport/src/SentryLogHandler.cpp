/*
 * Turns log records into crash-reporter data. The record's level is mapped once, and that mapping
 * decides whether an event is captured before the breadcrumb is added. The maker gives each logger
 * its own handler, and all of them share the one reporter. Message and metadata texts pass through
 * the same conversion as the log file's before they leave here.
 */
#include "tavit/common/crashreport/SentryLogHandler.h"

#include "tavit/text/Codec.h"

namespace tavit::common::crashreport {

using platform::crash::Level;
using LogLevel = platform::log::Level;

// Several log levels share a crash level. Critical becomes fatal, yet its breadcrumb type stays
// "error" as for error records.
SentryLevelMapping sentryLevelMapping(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
        case LogLevel::debug:
            return {Level::debug, "debug", false};
        case LogLevel::info:
        case LogLevel::notice:
            return {Level::info, "info", false};
        case LogLevel::warning:
            return {Level::warning, "warning", false};
        case LogLevel::error:
            return {Level::error, "error", true};
        case LogLevel::critical:
            return {Level::fatal, "error", true};
    }
    // Reached only by a value outside the enumeration, which is then reported as an error rather
    // than lost.
    return {Level::error, "error", true};
}

SentryLogHandler::SentryLogHandler(LogLevel logLevel, platform::log::Metadata metadata, std::string label,
                                   std::shared_ptr<platform::crash::CrashReporter> reporter)
    : BasicLogHandler(logLevel, std::move(metadata)),
      label_(std::move(label)),
      reporter_(std::move(reporter)) {}

void SentryLogHandler::log(const platform::log::LogRecord& record) {
    // A null reporter is allowed and makes the handler silent. The started check is repeated for
    // each record, so a handler made before the client starts begins reporting once it runs.
    if (!reporter_ || !reporter_->is_started() || record.level < logLevel()) {
        return;
    }
    const SentryLevelMapping mapping = sentryLevelMapping(record.level);
    if (mapping.event) {
        // Only an event reads the metadata, so only an event pays for merging it.
        const platform::log::Metadata metadata = mergedMetadata(record.metadata);
        platform::crash::Event event;
        event.level = mapping.level;
        // As the log file shows it.
        event.message = platform::text::utf8_shown(record.message);
        // Only the name after the last slash is kept, so "src/a/Foo.cpp" gives "Foo.cpp" and the
        // build directory does not affect grouping. A path without a slash is used whole.
        const auto slash = record.file.rfind('/');
        const std::string_view fileName =
            slash == std::string_view::npos ? record.file : record.file.substr(slash + 1);
        // "{{ default }}" stands for Sentry's own grouping; file and function refine it, so
        // similar errors logged from different functions form separate issues.
        event.fingerprint = {"{{ default }}", std::string(fileName), std::string(record.function)};
        if (const auto error = metadata.find(kErrorMetadataKey); error != metadata.end()) {
            // An error's text quotes what an answer or a file held, as the message may.
            event.exceptions.push_back(
                {"LoggerError", platform::text::utf8_shown(error->second.description())});
        }
        // A tag rather than an exception; it is set independently of the error key, so an event
        // may carry both, one or neither.
        if (const auto hresult = metadata.find(kHResultMetadataKey); hresult != metadata.end()) {
            event.tags["hresult"] = platform::text::utf8_shown(hresult->second.description());
        }
        reporter_->capture_event(std::move(event));
    }
    platform::crash::Breadcrumb breadcrumb;
    breadcrumb.level = mapping.level;
    breadcrumb.category = "generic";
    breadcrumb.type = std::string(mapping.breadcrumbType);
    breadcrumb.message = platform::text::utf8_shown(record.message);
    // The time this handler runs, not a time taken from the record.
    breadcrumb.timestamp = std::chrono::system_clock::now();
    reporter_->add_breadcrumb(std::move(breadcrumb));
}

logging::ServiceLogHandlers::Maker SentryLogHandler::maker(
    std::shared_ptr<platform::crash::CrashReporter> reporter) {
    return
        [reporter](const std::string& label, LogLevel level) -> std::shared_ptr<platform::log::LogHandler> {
            // Every call makes a new handler, while the captured pointer keeps the shared reporter
            // alive as long as the maker or a handler exists.
            return std::make_shared<SentryLogHandler>(level, platform::log::Metadata{}, label, reporter);
        };
}

}  // namespace tavit::common::crashreport
