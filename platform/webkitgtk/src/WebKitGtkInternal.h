// What the files of the web-view port share inside the module: the engine's process-wide set-up, the
// trusted test authority and the script evaluations in flight.
//
// Main thread only, as the engine.
#pragma once

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tavit::platform::webkitgtk::internal {

// Shares the extension folder with the web processes and has every web process load the extension from
// it; once per process (WebProcessExtensions.cpp).
void connect_context_once();

// Keeps the library or program that holds `symbol` loaded for the rest of the process; false when it is
// not found.
bool keep_library_loaded(void* symbol);

// The authority trust_certificate_authority() named; null when none (CertificateTrust.cpp).
GTlsCertificate* trusted_authority();

// Hands `script` to the engine for `view`; `completion` hears the failure, if any, once the engine answers,
// unless it was disarmed first (ScriptEvaluations.cpp).
void evaluate(WebKitWebView* view, const std::string& script,
              std::function<void(std::optional<std::string>)> completion);

// Drops the completions of what `view` has not had answered yet: their owner is gone.
void disarm_evaluations(WebKitWebView* view);

// How many bodies of page messages are being copied on worker threads: each ends with a call into this
// code on the main loop, which settle_outstanding_calls() waits for too (WebKitGtkWebView.cpp).
std::size_t& body_copies_in_flight();

}  // namespace tavit::platform::webkitgtk::internal
