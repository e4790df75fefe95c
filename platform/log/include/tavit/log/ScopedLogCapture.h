// For test programs, where every test wants the records of its own run while the process registers its
// handler factory only once (and loggers made by an earlier test, static ones included, keep the handler
// they were made with). install() registers a factory whose handlers forward each record to the capture
// of the live ScopedLogCapture, so whichever test runs now gets the records, whoever made the logger.
// Without a live capture, and for labels it does not take, records at info and above go to standard
// error, as before any registration.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "tavit/log/CaptureLogHandler.h"

namespace tavit::platform::log {

class ScopedLogCapture {
  public:
    // Registers the forwarding factory; call it before the program's first logger is made (a test
    // program's static initialisation). False when another factory was registered first.
    static bool install();

    // Makes `capture` the live capture until this is destroyed, for the loggers labelled as in `labels`
    // (every label when empty); the capture live before comes back then.
    explicit ScopedLogCapture(std::shared_ptr<CaptureLogHandler> capture, std::set<std::string> labels = {});
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    struct Target {
        std::shared_ptr<CaptureLogHandler> capture;
        std::set<std::string> labels;
    };

  private:
    std::shared_ptr<const Target> previous_;
};

}  // namespace tavit::platform::log
