/*
 * Turns the events of an update cycle into single text lines and fixes, at construction, which
 * feed and channels the cycle uses. Each event builds its line and hands it to one printing
 * function, which writes to the log, if one is set, and then to the stream.
 */
#include "tavit/app/update/AppUpdaterDelegate.h"

namespace tavit::app::update {

std::string_view describe(UpdateCheck check) {
    switch (check) {
        case UpdateCheck::userInitiated:
            return "userInitiated";
        case UpdateCheck::background:
            return "background";
        case UpdateCheck::informationOnly:
            break;
    }
    return "informationOnly";
}

AppUpdaterDelegate::AppUpdaterDelegate(common::environment::Environment environment,
                                       const common::endpoints::ServiceWebHosts& hosts, std::ostream& out)
    : out_(&out) {
    // In production both members stay empty, which leaves the configured feed and the default
    // channel in force.
    if (environment != common::environment::Environment::production) {
        feedUrl_ = hosts.stagingDownload + kStagingFeedPath;
        channels_ = {kDevelopmentChannel};
    }
}

void AppUpdaterDelegate::print(std::string line) {
    if (log_)
        log_->info(line);
    // The line break is added after logging, so the log entry does not contain it. The flush makes
    // the line visible at once even when output is buffered.
    line += '\n';
    *out_ << line << std::flush;
}

void AppUpdaterDelegate::didFindValidUpdate(const common::appcast::SUAppcastItem& item) {
    print("didFindValidUpdate: " + item.versionString());
}

void AppUpdaterDelegate::didNotFindUpdate(const std::string& errorDescription) {
    print("didNotFindUpdate: " + errorDescription);
}

void AppUpdaterDelegate::didAbortWithError(const std::string& errorDescription) {
    print("didAbortWithError: " + errorDescription);
}

void AppUpdaterDelegate::didFinishUpdateCycle(UpdateCheck check,
                                              const std::optional<std::string>& errorDescription) {
    std::string line = "didFinishUpdateCycle: ";
    line += describe(check);
    line += ' ';
    line += errorDescription.value_or("");
    print(std::move(line));
}

}  // namespace tavit::app::update
