// The records the add-in's clients really write: a capture of the logging front end, whichever logger made
// the record (the clients' own loggers and the OAuth2 library's relay), with a search for secrets in the
// messages and the metadata.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"

namespace tavit::addin::services::testing {

// Before the first logger of the test program is made: the records reach the live capture.
inline const bool kLogCaptureInstalled = platform::log::ScopedLogCapture::install();

class RecordedLog {
  public:
    RecordedLog() : capture_(std::make_shared<platform::log::CaptureLogHandler>()), scoped_(capture_) {}

    std::vector<platform::log::CaptureLogHandler::Record> records() const { return capture_->records(); }

    // "<level> <message> <metadata>" of every record that holds one of `secrets`.
    std::vector<std::string> linesHolding(const std::vector<std::string>& secrets) const {
        std::vector<std::string> found;
        for (const auto& record : records()) {
            std::string line = std::string(platform::log::levelName(record.level)) + " " + record.message;
            for (const auto& [key, value] : record.metadata) {
                line += " " + key + "=" + value.description();
            }
            for (const std::string& secret : secrets) {
                if (!secret.empty() && line.find(secret) != std::string::npos) {
                    found.push_back(line);
                    break;
                }
            }
        }
        return found;
    }

    // The messages of the records at `level` or above that hold `text`.
    std::vector<std::string> messagesAtLeast(platform::log::Level level, const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& record : records()) {
            if (record.level >= level && record.message.find(text) != std::string::npos) {
                found.push_back(record.message);
            }
        }
        return found;
    }

  private:
    std::shared_ptr<platform::log::CaptureLogHandler> capture_;
    platform::log::ScopedLogCapture scoped_;
};

}  // namespace tavit::addin::services::testing
