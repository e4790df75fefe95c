/*
 * Finds, closes and opens PowerPoint through the Applications service and words the errors of
 * opening a presentation. The asynchronous methods pass pointers and copies to free coroutines
 * that first switch to the background executor, so a task does not refer to the PowerPointUtil
 * object, but the applications, executor and clock must outlive it. Closing sends a request to the
 * running instances and then polls until none is left, the time is up or the task is cancelled.
 * Opening first downloads the file and then hands it to PowerPoint, and a failure of either step
 * comes back as one error type.
 */
#include "tavit/app/utils/PowerPointUtil.h"

#include <cctype>
#include <chrono>
#include <string_view>
#include <utility>

#include "tavit/async/SequenceCheck.h"
#include "tavit/async/SleepFor.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::app::utils {

namespace {

namespace fs = std::filesystem;
using platform::workspace::Applications;
using platform::workspace::RunningApplication;

platform::async::Task<bool> closeAllInstances(const Applications* applications,
                                              platform::async::Executor* background,
                                              platform::async::Clock* clock, platform::log::Logger log,
                                              bool forcibly, std::int64_t timeoutMs) {
    co_await platform::async::switch_to(*background);
    TAVIT_CHECK_ON(*background);
    // The request goes out once, to the instances listed now. The polling below lists them afresh,
    // so an instance started in the meantime is waited for without having been asked to quit.
    for (const RunningApplication& instance :
         applications->running_applications(PowerPointUtil::kBundleIdentifier)) {
        if (forcibly) {
            instance.force_terminate();
            log.debug("The force-terminate message has been sent to running PowerPoint app with PID " +
                      std::to_string(instance.process_identifier()) + ".");
        } else {
            instance.terminate();
            log.debug("The terminate message has been sent to running PowerPoint app with PID " +
                      std::to_string(instance.process_identifier()) + ".");
        }
    }
    // Adds up the poll intervals slept, not clock time, so time spent listing instances does not
    // count towards the timeout.
    std::int64_t elapsed = 0;
    for (;;) {
        bool anyRunning = false;
        for (const RunningApplication& instance :
             applications->running_applications(PowerPointUtil::kBundleIdentifier)) {
            // A listed instance may already have ended, so being in the list is not enough to
            // count as running.
            if (!instance.is_terminated()) {
                anyRunning = true;
                break;
            }
        }
        // Tested before the first sleep: with no instance running the task returns true without
        // waiting, whatever the timeout.
        if (!anyRunning) {
            log.debug("All PowerPoint apps were successfully terminated after " + std::to_string(elapsed) +
                      "ms.");
            co_return true;
        }
        // Filled when the sleep is cancelled. The task then returns false, meaning that the end of
        // the instances was not confirmed; the requests already sent are not taken back.
        std::string interrupted;
        try {
            co_await platform::async::sleep_for(*clock,
                                                std::chrono::milliseconds(PowerPointUtil::kPollIntervalMs));
        } catch (const platform::async::TaskCancelled& cancelled) {
            interrupted = cancelled.what();
        }
        if (!interrupted.empty()) {
            log.error(std::string("Unable to sleep thread.") + " ERROR=" + interrupted,
                      common::logmeta::metadata({{common::logmeta::LoggerMetadataKey::error, interrupted}}));
            co_return false;
        }
        elapsed += PowerPointUtil::kPollIntervalMs;
        // The timeout takes effect in whole intervals: a limit of two and a half intervals gives
        // up after the third, and a limit of zero after the first.
        if (elapsed >= timeoutMs) {
            log.warning("Close all timeouted after " + std::to_string(elapsed) + "ms.");
            co_return false;
        }
    }
}

platform::async::Task<platform::Result<void, OpenPresentationError>> openPresentation(
    const Applications* applications, platform::async::Executor* background, platform::log::Logger log,
    services::TavitGlobalApiClient client, fs::path temporaryDirectory) {
    co_await platform::async::switch_to(*background);
    TAVIT_CHECK_ON(*background);
    // The client is a parameter held by value, so it stays alive in the coroutine's frame while
    // the download is suspended.
    const auto file = co_await client.downloadPresentation(std::move(temporaryDirectory));
    if (!file)
        co_return platform::fail(OpenPresentationError{file.error()});
    // PowerPoint itself, not whatever program the desktop associates with the file's type.
    if (!applications->open_file(*file, PowerPointUtil::kBundleIdentifier)) {
        log.warning("Unable to open the onboarding presentation from " + PowerPointUtilError::fileUrl(*file) +
                    ".");
        co_return platform::fail(OpenPresentationError{PowerPointUtilError::unableToOpenPresentation(*file)});
    }
    co_return platform::Result<void, OpenPresentationError>();
}

}  // namespace

std::string PowerPointUtilError::fileUrl(const fs::path& path) {
    std::string url = "file://";
    url.append(platform::url::percent_encode(fs::absolute(path).string(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    }));
    return url;
}

// The cause holds either the download's error or PowerPoint's, and each supplies its own wording.
std::string OpenPresentationError::text() const {
    if (const auto* download = std::get_if<services::GlobalApiError>(&cause))
        return download->text;
    return std::get<PowerPointUtilError>(cause).what();
}

PowerPointUtilError PowerPointUtilError::unableToOpenPresentation(fs::path url) {
    // The text is built before the path is moved into the error, since the path would be
    // unspecified afterwards.
    std::string text = "unableToOpenPresentation(url: ";
    text.append(fileUrl(url)).append(")");
    return PowerPointUtilError(Kind::unableToOpenPresentation, std::move(url), text);
}

PowerPointUtil::PowerPointUtil(const Applications& applications, platform::async::Executor& background,
                               platform::async::Clock& clock, fs::path temporaryDirectory,
                               platform::log::Logger log)
    : applications_(&applications),
      background_(&background),
      clock_(&clock),
      temporaryDirectory_(std::move(temporaryDirectory)),
      log_(std::move(log)) {}

bool PowerPointUtil::isPowerPointInstalled() const {
    return applications_->url_for_application(kBundleIdentifier).has_value();
}

platform::async::Task<bool> PowerPointUtil::closeAll(bool forcibly, std::int64_t timeoutMs) const {
    return closeAllInstances(applications_, background_, clock_, log_, forcibly, timeoutMs);
}

platform::async::Task<platform::Result<void, OpenPresentationError>>
PowerPointUtil::openOnboardingPresentation(services::TavitGlobalApiClient client) const {
    return openPresentation(applications_, background_, log_, std::move(client), temporaryDirectory_);
}

}  // namespace tavit::app::utils
