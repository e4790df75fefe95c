// The end of a process's crash reporting, in the one order that sends what the client holds: the events
// captured up to the end (built now if the pool has not come to them), its queue, and what earlier runs left
// go out while the runtime's pools and the I/O thread it sends on still run; then they stop; then the client
// closes, and what is captured meanwhile stays stored for the next start.
#pragma once

#include <chrono>

#include "tavit/async/Runtime.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"

namespace tavit::common::crashreport {

// Flushes `reporter` for up to `flushLimit`, shuts `runtime` and `io` down, then closes the client without
// waiting. From plain code, not from one of the runtime's executors.
void endCrashReporting(platform::crash::CrashReporter& reporter, platform::async::Runtime& runtime,
                       platform::http::IoThread& io, std::chrono::milliseconds flushLimit);

}  // namespace tavit::common::crashreport
