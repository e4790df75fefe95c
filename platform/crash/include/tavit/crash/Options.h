// How a client is started. The flags of automatic instrumentation are carried for the code that
// instruments (an HTTP interceptor, a view tracker) to read; the client itself acts on the DSN, the
// names, the sample rates, the breadcrumb filter and limit, the initial scope, the crash handler and
// the folder of its run markers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tavit/crash/Event.h"
#include "tavit/crash/Scope.h"

namespace tavit::platform::crash {

struct Options {
    std::string dsn;
    std::string environment;
    std::string release;
    std::string dist;

    // Writes the client's own diagnostics to standard error (never to a logger: that would feed itself).
    bool debug = false;
    Level diagnostic_level = Level::debug;

    // Share of events sent, 0 to 1.
    double sample_rate = 1.0;
    // Share of transactions sent; none: no transaction is sent.
    std::optional<double> traces_sample_rate;
    // Returns a number in [0, 1) for each sampling decision; empty: a generator of the client's own.
    std::function<double()> random;

    bool send_default_pii = false;
    // Fatal signals write their event to disk; it is sent at the next start.
    bool enable_crash_handler = true;
    bool enable_app_hang_tracking = false;
    bool enable_swizzling = true;
    bool enable_network_breadcrumbs = true;
    bool enable_capture_failed_requests = true;
    std::vector<std::string> failed_request_targets;
    bool enable_network_tracking = true;
    bool enable_propagate_traceparent = false;
    std::vector<std::string> trace_propagation_targets;
    std::vector<std::string> in_app_includes;

    // Gives the breadcrumb to keep (changed or not), or nothing to drop it. Called without the client's
    // lock held, on the thread that adds the breadcrumb.
    std::function<std::optional<Breadcrumb>(Breadcrumb)> before_breadcrumb;
    std::size_t max_breadcrumbs = 100;
    // Applied to the scope once, when the client starts.
    std::function<void(Scope&)> initial_scope;

    // Reads the JSON text of a file an earlier run stored (a crash report, an envelope's header) within
    // bounds on its nesting, members and values, in time in proportion to its length: its value, or nothing
    // when the text is not JSON or passes a bound. The process's bounded reader of outside JSON; without
    // one, no stored file is read: each is removed unsent.
    std::function<std::optional<nlohmann::json>(std::string_view)> read_stored_json;

    // Where run markers and crash reports live; empty: "<caches>/TavitCrashReports/<project id>".
    std::filesystem::path database_path;
    // Envelopes waiting to be sent at most; more are dropped.
    std::size_t max_queued_envelopes = 64;
    // How many crash reports of earlier runs are kept for sending at most; older ones are deleted.
    std::size_t max_stored_crash_reports = 8;
    // How many unsent envelopes of earlier runs are kept for sending at most; older ones are deleted.
    std::size_t max_stored_envelopes = 30;
};

}  // namespace tavit::platform::crash
