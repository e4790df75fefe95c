// Script evaluations handed to the engine: their completions, and waiting for the engine's answers before
// the code they call back into can go.
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "WebKitGtkInternal.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace tavit::platform::webkitgtk {

namespace {

// A script evaluation the engine has not answered yet. The engine keeps the view (and calls back into this
// code) until its web process answers, however long after the web view's owner has gone: the completion is
// dropped when the owner goes first (disarmed), and every evaluation of the process is counted so that the
// owner of the library can wait for the answers before the code they call back into goes away.
struct PendingEvaluation {
    PendingEvaluation(WebKitWebView* web_view, std::function<void(std::optional<std::string>)> done)
        : view(gtk::GObjectRef<WebKitWebView>::retain(web_view)),
          cancellable(gtk::GObjectRef<GCancellable>::adopt(g_cancellable_new())),
          completion(std::move(done)) {}
    PendingEvaluation(const PendingEvaluation&) = delete;
    PendingEvaluation& operator=(const PendingEvaluation&) = delete;

    void disarm() {
        completion = nullptr;
        g_cancellable_cancel(cancellable.get());
    }

    gtk::GObjectRef<WebKitWebView> view;
    gtk::GObjectRef<GCancellable> cancellable;
    std::function<void(std::optional<std::string>)> completion;  // empty once disarmed
    std::optional<std::string> failure;
};

// Every evaluation handed to the engine and not answered yet; main thread only.
std::set<PendingEvaluation*>& pending_evaluations() {
    static std::set<PendingEvaluation*> pending;
    return pending;
}

// For the stress tests of teardown: answers reach their completions this much later than the engine gave
// them, as from a web process that is slow to answer (TAVIT_TEST_SCRIPT_REPLY_DELAY_MS).
guint script_reply_delay_ms() {
    static const guint delay = [] {
        const char* text = g_getenv("TAVIT_TEST_SCRIPT_REPLY_DELAY_MS");
        return text != nullptr ? static_cast<guint>(g_ascii_strtoull(text, nullptr, 10)) : 0u;
    }();
    return delay;
}

// Hands the answer to the completion, if still armed, and forgets the evaluation.
void deliver(PendingEvaluation* raw) {
    const auto evaluation = gtk::HandedData<PendingEvaluation>::take_back(raw);
    pending_evaluations().erase(raw);
    if (auto completion = std::move(evaluation->completion)) {
        completion(std::move(evaluation->failure));
    }
}

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* evaluation = static_cast<PendingEvaluation*>(data);
    GError* error = nullptr;
    // Only whether it failed is read here: the value goes at once.
    gtk::GObjectRef<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
        .reset();
    if (const gtk::ErrorPtr failure(error); failure) {
        evaluation->failure = failure->message;
    }
    if (const guint delay = script_reply_delay_ms(); delay > 0 && evaluation->completion) {
        g_timeout_add(
            delay,
            +[](gpointer late) -> gboolean {
                deliver(static_cast<PendingEvaluation*>(late));
                return G_SOURCE_REMOVE;
            },
            evaluation);
        return;
    }
    deliver(evaluation);
}

}  // namespace

void internal::evaluate(WebKitWebView* view, const std::string& script,
                        std::function<void(std::optional<std::string>)> completion) {
    auto evaluation = std::make_unique<PendingEvaluation>(view, std::move(completion));
    pending_evaluations().insert(evaluation.get());
    GCancellable* cancellable = evaluation->cancellable.get();
    // Handed back to `evaluated`, which delivers it once.
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, cancellable, evaluated,
                                        gtk::HandedData<PendingEvaluation>::hand_over(std::move(evaluation)));
}

void internal::disarm_evaluations(WebKitWebView* view) {
    for (PendingEvaluation* evaluation : pending_evaluations()) {
        if (evaluation->view.get() == view) {
            evaluation->disarm();
        }
    }
}

bool settle_outstanding_calls(std::chrono::milliseconds limit) {
    if (pending_evaluations().empty() && internal::body_copies_in_flight() == 0) {
        return true;
    }
    for (PendingEvaluation* evaluation : pending_evaluations()) {
        evaluation->disarm();
    }
    GMainContext* context = g_main_context_default();
    const gint64 start = g_get_monotonic_time();
    const gint64 deadline = start + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    bool ended_web_processes = false;
    while (!pending_evaluations().empty() || internal::body_copies_in_flight() > 0) {
        const gint64 now = g_get_monotonic_time();
        if (now >= deadline) {
            break;
        }
        // A web process that has not answered in half the time is stuck (a page busy in a script): ending
        // it makes the engine answer every evaluation it held with an error.
        if (!ended_web_processes && !pending_evaluations().empty() && now >= start + (deadline - start) / 2) {
            ended_web_processes = true;
            std::set<WebKitWebView*> views;
            for (const PendingEvaluation* evaluation : pending_evaluations()) {
                views.insert(evaluation->view.get());
            }
            for (WebKitWebView* view : views) {
                webkit_web_view_terminate_web_process(view);
            }
        }
        if (g_main_context_iteration(context, FALSE) == FALSE) {
            g_usleep(2000);
        }
    }
    if (pending_evaluations().empty() && internal::body_copies_in_flight() == 0) {
        return true;
    }
    // The engine or a worker thread still holds a callback into this code: keep the code loaded for the rest
    // of the process, so that the late answer finds the (disarmed) callback where it was.
    internal::keep_library_loaded(reinterpret_cast<void*>(&settle_outstanding_calls));
    return false;
}

std::size_t outstanding_calls() {
    return pending_evaluations().size();
}

}  // namespace tavit::platform::webkitgtk
