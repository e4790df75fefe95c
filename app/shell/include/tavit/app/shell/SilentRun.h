// The silent run: the app's flow without a window, for unattended installation. An observer of the app
// state stands in for the person: it prints every view, answers a confirmation with its primary button,
// and ends the process at the first view that needs a person (status 1) or at the finished view
// (status 0).
//
// Before it ends the process it writes out what the run has recorded: the flow goes on to record its
// telemetry event and log its last line right after it shows the finished view, so an exit from inside
// the assignment would lose both.
#pragma once

#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "tavit/app/shell/AppState.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/common/logging/FileLogger.h"
#include "tavit/log/Logger.h"

namespace tavit::app::shell {

struct SilentRunExit {
    // Writes out what the run has recorded; awaited on the main thread before the exit.
    std::function<platform::async::Task<void>()> writeOut;
    // Ends the process at once with the status: the application's termination path does not run.
    std::function<void(int status)> exit;
};

// Waits until the telemetry tasks of `telemetryScope` have ended (each event delivered to every
// destination, or failed) and then until the file logger has every line on storage. Either may be null.
// `telemetryScope` must hold only telemetry work, never the task that awaits this.
platform::async::Task<void> writeOutTelemetryAndLog(platform::async::AsyncScope* telemetryScope,
                                                    std::shared_ptr<common::logging::FileLogger> fileLogger);

// Flushes standard output and ends the process with the status, skipping static destructors and exit
// handlers (other threads may still be running).
[[noreturn]] void exitProcessImmediately(int status);

// Readable printed form of a view: its case name and payload fields, e.g.
// `wait(title: "Loading...", text: "Please wait")`.
std::string printedForm(const AppState::ActiveView& view);

// Subscribes to the app state's views (the current one is handled at once). Messages go through `log`
// while it lives; without it they are skipped and everything else still happens. Confirmations and the
// exit run as tasks on `main`, held by `scope`. After the first ending view later views are only printed.
[[nodiscard]] AppState::Subscription observeSilently(AppState& appState,
                                                     std::weak_ptr<const platform::log::Logger> log,
                                                     platform::async::Executor& main,
                                                     platform::async::AsyncScope& scope, SilentRunExit exit,
                                                     std::ostream& out = std::cout);

}  // namespace tavit::app::shell
