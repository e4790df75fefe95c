/*
 * Ends crash reporting in four ordered steps; the flush comes first because sending needs the
 * runtime and I/O thread that the next two stop.
 */
#include "tavit/common/crashreport/CrashReportingEnd.h"

namespace tavit::common::crashreport {

void endCrashReporting(platform::crash::CrashReporter& reporter, platform::async::Runtime& runtime,
                       platform::http::IoThread& io, std::chrono::milliseconds flushLimit) {
    reporter.flush(flushLimit);
    runtime.shutdown();
    io.shutdown();
    reporter.close(std::chrono::milliseconds(0));
}

}  // namespace tavit::common::crashreport
