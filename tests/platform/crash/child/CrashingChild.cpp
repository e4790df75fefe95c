// Starts a client over a marker folder, marks its scope, and ends as told:
//   crashing-child <folder> <dsn> close|exit|segv|abort|sequence|sequence-large|start-segv|error-segv|
//                  held-error-segv|cold-error-segv
// The sequence modes apply the fixed run of CrashSequence.h (with small or very large messages) and then
// end by segv. start-segv faults inside the start (in its scope callback); error-segv captures an error
// event and faults right after; held-error-segv does so while the reporter's thread is kept busy, so that
// only the crash handler can store the error; cold-error-segv keeps that thread busy from before the
// start, so that the crash also comes before the unwinder's warm-up the start leaves to it.
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "CrashSequence.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"

using namespace tavit::platform;

namespace {

// A page that may not be touched: a real fault, and no undefined behaviour for the compiler or a sanitizer
// to act on first.
[[gnu::noinline]] void fault() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string mode = argv[3];
    http::IoThread io;
    async::ThreadPool pool("child", 1);
    static std::atomic<bool> busy{false};
    const auto keepBusy = [&pool] {
        pool.post([] {
            busy = true;
            std::this_thread::sleep_for(std::chrono::hours(1));
        });
        while (!busy) {
            std::this_thread::yield();
        }
    };
    if (mode == "cold-error-segv") {
        keepBusy();
    }
    crash::CrashReporter reporter;
    crash::Options options;
    options.dsn = argv[2];
    options.database_path = argv[1];
    options.release = "9.9.9";
    options.environment = "test";
    options.initial_scope = [&mode](crash::Scope& scope) {
        scope.set_tag("child", "yes");
        if (mode == "start-segv") {
            fault();
        }
    };
    if (!reporter.start(options, {http::Session(io), &pool})) {
        return 3;
    }
    crash::Breadcrumb breadcrumb;
    breadcrumb.category = "test";
    breadcrumb.message = "about to end by " + mode;
    reporter.add_breadcrumb(breadcrumb);

    if (mode.starts_with("sequence")) {
        tavit::platform::crash::testing::applyCrashSequence(
            reporter, tavit::platform::crash::testing::crashSequence(mode == "sequence" ? 0 : 4096,
                                                                     mode == "sequence" ? 3 : 90));
    }

    if (mode == "close") {
        reporter.close();
        return 0;
    }
    if (mode == "exit") {
        // Leaves without running destructors or close(), as a process that is killed would.
        std::_Exit(0);
    }
    if (mode == "held-error-segv") {
        keepBusy();
    }
    if (mode.ends_with("error-segv")) {
        crash::Event event;
        event.level = crash::Level::error;
        event.message = "an error just before the crash";
        event.exceptions = {{"LoggerError", "a \"quoted\"\nvalue"}};
        reporter.capture_event(event);
    }
    if (mode == "segv" || mode.ends_with("error-segv") || mode.starts_with("sequence")) {
        fault();
    }
    if (mode == "abort") {
        std::abort();
    }
    return 4;
}
