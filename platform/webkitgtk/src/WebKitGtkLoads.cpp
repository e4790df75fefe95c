// How the view follows the loads of its main frame and ends each in one report: the engine's words of a
// load (its start, redirects, commit, progress, failure and end) are counted for the load they belong to;
// a load whose document has no word for its request's time-out is stopped and reported as timed out,
// before or after its commit; once the document has come whole, the page stays whatever it still loads:
// the navigation ends finished, at the latest its time-out after the document came (what still hangs is
// stopped); a load the engine says nothing of within the stall limit, and a web process that ends, end the
// load as failed.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "WebKitGtkInternal.h"
#include "WebKitGtkProcesses.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace tavit::platform::webkitgtk {

namespace pw = platform::webview;

namespace {

constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kNotBegun = "The web engine did not begin the load.";
constexpr const char* kNotEnded = "The web engine did not end the load.";
constexpr const char* kProcessEnded = "The web process ended.";
constexpr const char* kProcessOutOfMemory = "The web process ended: it used too much memory.";
constexpr const char* kReplaced = "The load was replaced by another.";

pw::NavigationError load_error(const GError* error, bool timed_out) {
    if (timed_out) {
        return {pw::NavigationErrorKind::failed, kTimedOut};
    }
    pw::NavigationError result{pw::NavigationErrorKind::failed,
                               error != nullptr ? error->message : "Unknown error"};
    if (error != nullptr && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        result.kind = pw::NavigationErrorKind::cancelled;
    } else if (error != nullptr &&
               g_error_matches(error, WEBKIT_POLICY_ERROR,
                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        result.kind = pw::NavigationErrorKind::interrupted_by_policy;
    }
    return result;
}

guint whole_milliseconds(std::int64_t microseconds) {
    return static_cast<guint>((microseconds + 999) / 1000);
}

}  // namespace

struct WebKitGtkWebView::Loads {
    // A page to ask for again on the next idle turn; the view removes the turn when it goes first.
    struct Reload {
        Reload(WebKitGtkWebView* web_view, std::string address)
            : owner(web_view),
              view(gtk::GObjectRef<WebKitWebView>::retain(web_view->view_.get())),
              uri(std::move(address)) {}
        Reload(const Reload&) = delete;
        Reload& operator=(const Reload&) = delete;
        WebKitGtkWebView* owner;
        gtk::GObjectRef<WebKitWebView> view;
        std::string uri;
    };

    static void end_timers(WebKitGtkWebView* self) {
        self->idle_timer_.remove();
        self->stall_timer_.remove();
    }

    // The navigation's one report; the navigation is closed first, so that a delegate that loads another
    // page (the error page) from here finds nothing left open.
    static void report_failure(WebKitGtkWebView* self, const pw::NavigationError& error, bool committed) {
        self->navigation_.open = false;
        if (const auto delegate = self->navigation_delegate_.lock()) {
            if (committed) {
                delegate->did_fail_navigation(error);
            } else {
                delegate->did_fail_provisional_navigation(error);
            }
        }
    }
    static void report_failure(WebKitGtkWebView* self, const pw::NavigationError& error) {
        report_failure(self, error, self->navigation_.committed);
    }
    // A navigation ended before the engine's end by the next one: failed as cancelled, or, when its document
    // had come, finished.
    static void report_replaced(WebKitGtkWebView* self) {
        if (self->navigation_.document_arrived) {
            report_page(self);
        } else {
            report_failure(self, {pw::NavigationErrorKind::cancelled, kReplaced});
        }
    }

    // The engine said something of the load the view answers for. Once the document has come, what the
    // page still loads does not put the navigation's end off.
    static void progress(WebKitGtkWebView* self) {
        if (!self->late_end_due_ && self->navigation_.open && self->navigation_.begun &&
            !self->navigation_.document_arrived) {
            self->navigation_.last_progress = g_get_monotonic_time();
        }
    }

    // The navigation's one report when its document came whole: the page stays.
    static void report_page(WebKitGtkWebView* self) {
        self->navigation_.open = false;
        if (const auto delegate = self->navigation_delegate_.lock()) {
            delegate->did_finish_navigation();
        }
    }

    // The engine's resources go with the loads, the view or the process's end: the handlers are let go only
    // while their resource lives.
    static void forget_document(WebKitGtkWebView* self) {
        for (auto& connection : self->document_signals_) {
            connection.disconnect();
        }
    }

    // The engine begins to load a resource; the main frame's document is followed to its end.
    static void resource_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                 WebKitGtkWebView* self) {
        if (resource != webkit_web_view_get_main_resource(view)) {
            return;
        }
        self->document_failed_ = false;
        const std::pair<const char*, GCallback> handlers[] = {
            {"failed", G_CALLBACK(document_failed)},
            {"failed-with-tls-errors", G_CALLBACK(document_failed_on_certificate)},
            {"finished", G_CALLBACK(document_finished)},
        };
        static_assert(std::size(handlers) == std::tuple_size_v<decltype(self->document_signals_)>);
        // In place of the document before, if any.
        for (std::size_t i = 0; i < std::size(handlers); ++i) {
            self->document_signals_[i].connect(resource, handlers[i].first, handlers[i].second, self);
        }
    }
    static void document_failed(WebKitWebResource*, GError*, WebKitGtkWebView* self) {
        self->document_failed_ = true;
    }
    static void document_failed_on_certificate(WebKitWebResource*, GTlsCertificate*, GTlsCertificateFlags,
                                               WebKitGtkWebView* self) {
        self->document_failed_ = true;
    }
    // The engine tells of the document's end after its failure, if any: without one, it came whole. The
    // time-out now counts from here.
    static void document_finished(WebKitWebResource*, WebKitGtkWebView* self) {
        forget_document(self);
        Navigation& navigation = self->navigation_;
        if (self->document_failed_ || self->late_end_due_ || !navigation.open || !navigation.begun) {
            return;
        }
        navigation.last_progress = g_get_monotonic_time();
        navigation.document_arrived = true;
    }

    static void arm_idle_timer(WebKitGtkWebView* self, guint milliseconds) {
        self->idle_timer_ = gtk::SourceId(g_timeout_add(milliseconds, idle_timer_fired, self));
    }

    static void load_changed(WebKitWebView*, WebKitLoadEvent event, WebKitGtkWebView* self) {
        Navigation& navigation = self->navigation_;
        switch (event) {
            case WEBKIT_LOAD_STARTED: {
                self->engine_loading_ = true;
                self->late_end_due_ = false;
                // A document the engine loaded before this start is not this load's.
                forget_document(self);
                self->stall_timer_.remove();
                if (!(navigation.open && navigation.asked && !navigation.begun)) {
                    // The page started this navigation (a link, a reload, a script that assigns its
                    // location): it has the bounds of a request too. The engine ends a load before it starts
                    // the next; one still open here is reported as replaced.
                    if (navigation.open) {
                        self->idle_timer_.remove();
                        report_replaced(self);
                    }
                    self->navigation_ = Navigation{};
                    self->navigation_.open = true;
                    self->navigation_.idle_limit = self->page_request_timeout_;
                }
                // The time-out counts from here, where the request begins; a retried attempt's start finds it
                // running.
                self->navigation_.begun = true;
                self->navigation_.last_progress = g_get_monotonic_time();
                if (!self->idle_timer_) {
                    arm_idle_timer(self, static_cast<guint>(self->navigation_.idle_limit.count()));
                }
                if (const auto delegate = self->navigation_delegate_.lock()) {
                    delegate->did_start_provisional_navigation();
                }
                break;
            }
            case WEBKIT_LOAD_REDIRECTED:
                progress(self);
                break;
            case WEBKIT_LOAD_COMMITTED:
                if (!self->late_end_due_) {
                    navigation.committed = true;
                    progress(self);
                }
                break;
            case WEBKIT_LOAD_FINISHED:
                finished(self);
                break;
        }
    }

    static void finished(WebKitGtkWebView* self) {
        self->engine_loading_ = false;
        // The end of a load the view was asked to replace: the newer one goes on.
        if (std::exchange(self->late_end_due_, false)) {
            return;
        }
        if (auto retry = std::exchange(self->retry_uri_, std::nullopt)) {
            // The same navigation goes on in a new attempt, within the same time-out; the engine has the
            // stall limit to begin it.
            // The view asks for it, whoever started the navigation.
            self->navigation_.asked = true;
            self->navigation_.begun = false;
            self->navigation_.committed = false;
            self->navigation_.document_arrived = false;
            self->await_engine();
            auto reload = std::make_unique<Reload>(self, std::move(*retry));
            // Out of the engine's signal, and above the main loop's paced work, whose turns it never waits
            // out.
            self->reload_source_ = gtk::SourceId(g_idle_add_full(
                G_PRIORITY_HIGH_IDLE,
                [](gpointer data) -> gboolean {
                    auto& again = gtk::HandedData<Reload>::of(data);
                    again.owner->reload_source_.ended();
                    again.owner->own_processes_->note_launches(
                        [&] { webkit_web_view_load_uri(again.view.get(), again.uri.c_str()); });
                    return G_SOURCE_REMOVE;
                },
                gtk::HandedData<Reload>::hand_over(std::move(reload)), &gtk::HandedData<Reload>::destroy));
            return;
        }
        end_timers(self);
        // A failed load ends here too; its failure was reported already.
        if (self->navigation_.open) {
            self->navigation_.open = false;
            if (const auto delegate = self->navigation_delegate_.lock()) {
                delegate->did_finish_navigation();
            }
        }
    }

    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                                WebKitGtkWebView* self) {
        // The engine's own error page never shows: the delegate decides.
        if (self->late_end_due_ || !self->navigation_.open) {
            return TRUE;
        }
        end_timers(self);
        // A navigation fails only for its document: stopped once that came (by the view, the page or the
        // engine), the page stays.
        if (self->navigation_.document_arrived) {
            report_page(self);
            return TRUE;
        }
        report_failure(self, load_error(error, self->navigation_.timed_out), event == WEBKIT_LOAD_COMMITTED);
        return TRUE;
    }

    // A certificate the trusted authority signed for the failing page's host is allowed for that host and
    // the page asked for again; the failed attempt is not reported. Anything else fails as usual.
    static gboolean tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags, WebKitGtkWebView* self) {
        GTlsCertificate* authority = internal::trusted_authority();
        if (authority == nullptr || failing_uri == nullptr || self->late_end_due_) {
            return FALSE;
        }
        const auto identity = gtk::GObjectRef<GSocketConnectable>::adopt(
            g_network_address_parse_uri(failing_uri, 443, nullptr));
        if (!identity) {
            return FALSE;
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const GTlsCertificateFlags flags = g_tls_certificate_verify(certificate, identity.get(), authority);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const std::string host = g_network_address_get_hostname(G_NETWORK_ADDRESS(identity.get()));
        if (flags != G_TLS_CERTIFICATE_NO_FLAGS) {
            return FALSE;
        }
        webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view),
                                                              certificate, host.c_str());
        // The engine still ends the failed load, which must not read as a finished page; the page is asked
        // for again once it has ended (asked earlier, the new load would cancel the old one and be reported
        // as its failure).
        self->retry_uri_ = failing_uri;
        return TRUE;
    }

    // A response's headers came: the engine asks what to do with them.
    static gboolean response_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType type,
                                    WebKitGtkWebView* self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            progress(self);
        }
        return FALSE;
    }

    static void load_progressed(WebKitWebView*, GParamSpec*, WebKitGtkWebView* self) { progress(self); }

    // The load had no word of the engine for its time-out. The engine has no per-request time-out of its
    // own: the load is stopped, and reported as timed out once the engine has ended it.
    static gboolean idle_timer_fired(gpointer data) {
        auto* self = static_cast<WebKitGtkWebView*>(data);
        self->idle_timer_.ended();
        Navigation& navigation = self->navigation_;
        if (!navigation.open) {
            return G_SOURCE_REMOVE;
        }
        const std::int64_t quiet = g_get_monotonic_time() - navigation.last_progress;
        const std::int64_t limit = std::chrono::microseconds(navigation.idle_limit).count();
        if (quiet < limit) {
            arm_idle_timer(self, whole_milliseconds(limit - quiet));
            return G_SOURCE_REMOVE;
        }
        if (navigation.document_arrived) {
            // The document came a time-out ago; what the page still loads is stopped, and the page stays.
            // Stopped first: the engine's late words of the stop are then this load's, even when the
            // report starts another.
            self->stall_timer_.remove();
            webkit_web_view_stop_loading(self->view_.get());
            if (navigation.open) {
                report_page(self);
            }
            return G_SOURCE_REMOVE;
        }
        if (navigation.text) {
            // A text has no request to wait for: the engine itself has stalled.
            stalled(self);
            return G_SOURCE_REMOVE;
        }
        navigation.timed_out = true;
        webkit_web_view_stop_loading(self->view_.get());
        // A web process that has stalled never ends the load it was told to stop.
        if (navigation.open) {
            self->await_engine();
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean engine_stalled(gpointer data) {
        auto* self = static_cast<WebKitGtkWebView*>(data);
        self->stall_timer_.ended();
        stalled(self);
        return G_SOURCE_REMOVE;
    }

    // The engine said nothing of the load within its limit: its web process has stalled (stopped, starved
    // for good, or it dropped the load). The process is ended, so that the next load starts a new one (the
    // engine says nothing more of a load whose process it ended), and the load is reported as failed.
    static void stalled(WebKitGtkWebView* self) {
        const Navigation& navigation = self->navigation_;
        const char* description = navigation.timed_out ? kTimedOut : navigation.begun ? kNotEnded : kNotBegun;
        end_timers(self);
        self->retry_uri_.reset();
        self->reload_source_.remove();
        end_web_process(self);
        if (self->navigation_.open) {
            report_failure(self, {pw::NavigationErrorKind::failed, description});
        }
    }

    static void end_web_process(WebKitGtkWebView* self) {
        // The engine ends the web process it knows; one stopped in its start-up it does not know yet, and
        // it is let run, to end by itself. Only the view's own: another view's stopped process is not its
        // business.
        const std::set<pid_t> stopped = self->own_processes_->stopped();
        self->ending_web_process_ = true;
        webkit_web_view_terminate_web_process(self->view_.get());
        self->engine_loading_ = false;
        self->late_end_due_ = false;
        internal::continue_if_still_stopped(stopped);
    }

    // The web process ended (it crashed, ran out of memory, or someone ended it): the page it held, or the
    // load in progress, is gone, and the engine says nothing more of it.
    static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       WebKitGtkWebView* self) {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API &&
            std::exchange(self->ending_web_process_, false)) {
            return;
        }
        end_timers(self);
        self->retry_uri_.reset();
        self->reload_source_.remove();
        self->engine_loading_ = false;
        self->late_end_due_ = false;
        const char* description =
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? kProcessOutOfMemory : kProcessEnded;
        if (self->navigation_.open) {
            report_failure(self, {pw::NavigationErrorKind::failed,
                                  self->navigation_.timed_out ? kTimedOut : description});
        } else {
            // The page shown has gone.
            report_failure(self, {pw::NavigationErrorKind::failed, description}, true);
        }
    }
};

void WebKitGtkWebView::connect_load_signals() {
    WebKitWebView* view = view_.get();
    const std::pair<const char*, GCallback> handlers[] = {
        {"load-changed", G_CALLBACK(Loads::load_changed)},
        {"load-failed", G_CALLBACK(Loads::load_failed)},
        {"load-failed-with-tls-errors", G_CALLBACK(Loads::tls_errors)},
        // Ahead of the view's policy handler, which answers the decision.
        {"decide-policy", G_CALLBACK(Loads::response_policy)},
        {"notify::estimated-load-progress", G_CALLBACK(Loads::load_progressed)},
        {"resource-load-started", G_CALLBACK(Loads::resource_started)},
        {"web-process-terminated", G_CALLBACK(Loads::web_process_terminated)},
    };
    for (const auto& [signal, handler] : handlers) {
        view_signals_.push_back(gtk::SignalConnection::connect(view, signal, handler, this));
    }
}

void WebKitGtkWebView::prepare_load(std::optional<std::chrono::seconds> timeout) {
    reload_source_.remove();
    retry_uri_.reset();
    Loads::end_timers(this);
    // The load shown until now is replaced before its end: that is its report.
    if (navigation_.open) {
        Loads::report_replaced(this);
    }
    // The engine still runs a load: what it says of it up to the next start is that load's.
    if (engine_loading_) {
        late_end_due_ = true;
    }
    navigation_ = Navigation{};
    navigation_.open = true;
    navigation_.asked = true;
    navigation_.text = !timeout;
    // The request's time-out counts from the load's start, not from here: the engine may take long to start
    // its web process, and a load stopped before that process has seen it is dropped without a word.
    navigation_.idle_limit =
        timeout ? std::chrono::milliseconds(*timeout) : std::chrono::milliseconds(stall_limit_);
    if (timeout) {
        page_request_timeout_ = *timeout;
    }
    // Until then the engine has the stall limit to begin the load.
    await_engine();
    // Ahead of the load on the same channel, so a running web process knows the names before the page's
    // scripts ask; a new one asks for them itself.
    publish_handler_names();
}

void WebKitGtkWebView::await_engine() {
    // To the millisecond: a timer of whole seconds may fire a quarter of a second early.
    stall_timer_ = gtk::SourceId(g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(stall_limit_).count()), Loads::engine_stalled, this));
}

void WebKitGtkWebView::stop_loading() {
    Loads::end_timers(this);
    webkit_web_view_stop_loading(view_.get());
}

void WebKitGtkWebView::set_stalled_engine_limit(std::chrono::seconds limit) {
    stall_limit_ = limit;
}

}  // namespace tavit::platform::webkitgtk
