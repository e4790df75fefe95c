// The web-view port over WebKitGTK 6.0 (GTK 4). Pages reach the registered handlers through
// `window.webkit.messageHandlers.<name>.postMessage(body)`, which returns a promise that the handler's
// reply settles; the entry points belong to a web-process extension that reports the posting frame's
// address as the engine loaded it (see UserContentController.h).
//
// Everything runs on the thread that runs GTK's main context.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webview/WebView.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;
typedef struct _GVariant GVariant;

namespace tavit::platform::webkitgtk {

namespace internal {
class OwnWebProcesses;
}

// The web-process extension travels with the library or program that shows web views: it lies in the
// folder kWebProcessExtensionsFolder beside that module's file, wherever the module was installed, and is
// found from the module's own location, never from where it was built.
inline constexpr const char* kWebProcessExtensionsFolder = "WebExtensions";
inline constexpr const char* kWebProcessExtensionFile = "libTavitWebExtension.so";

// The extension folder every web process of this process loads from: by default kWebProcessExtensionsFolder
// beside the module that holds this code. A program whose extension lies elsewhere (a test in the build
// tree) sets it before the first web view is made.
void set_web_process_extensions_directory(const std::string& directory);
std::string web_process_extensions_directory();

// Trusts `certificate_pem` for `host` in every web view of the process, as a server the user vouched for.
// For a loopback server whose authority is made at test time; production code never calls it.
bool allow_tls_certificate_for_host(const std::string& certificate_pem, const std::string& host);

// Trusts the certificate authority `authority_pem` in every web view of the process: a page whose server
// shows a certificate that this authority signed for the page's host loads (the certificate is then
// allowed for that host and the page loaded again); any other certificate error fails the load as before.
// For the service stand-in's test authority outside production; false when the text is no certificate.
bool trust_certificate_authority(const std::string& authority_pem);
// Stops trusting the authority trust_certificate_authority() named and lets go of it: before the code that
// holds it can be unloaded.
void forget_certificate_authority();

// Waits, turning the main context, until the engine has answered every script evaluation that the web
// views of this process handed it (their completions are dropped: their owner is going), and every body
// of a page message being copied on a worker thread is copied, at most `limit`.
// An evaluation still unanswered at half the limit has its web process ended, which makes the engine answer
// it. The owner of this code calls it before the code can be unloaded; when something is still unanswered
// at the limit, the code is kept loaded for the rest of the process so that the late answer lands in it.
// True when nothing is outstanding. Main thread only.
bool settle_outstanding_calls(std::chrono::milliseconds limit);
// How many evaluations the engine has not answered yet.
std::size_t outstanding_calls();

// How long a load waits for the engine's word (the load's start; for a load its time-out stopped, its end)
// before the view takes the engine's web process for stalled, ends it and reports the load as failed. Far
// above the longest start of a web process seen on a starved machine (two minutes), and apart from the
// request's own time-out, which counts from the load's start.
inline constexpr std::chrono::seconds kStalledEngineLimit{300};

// The request time-out of a navigation the page starts (a link, a reload, a script that assigns its
// location) until the view is asked for a request with a time-out of its own.
inline constexpr std::chrono::seconds kPageRequestTimeout{60};

class WebKitGtkWebView final : public webview::WebView, public webview::UserContentController {
  public:
    // Needs gtk::initialize_gtk().
    static std::shared_ptr<WebKitGtkWebView> make();
    // A view with a private network session of its own: its cookies, caches and other website data live
    // in memory only and go with the view; it neither sees nor leaves anything in the process's session.
    static std::shared_ptr<WebKitGtkWebView> make_ephemeral();
    ~WebKitGtkWebView() override;
    WebKitGtkWebView(const WebKitGtkWebView&) = delete;
    WebKitGtkWebView& operator=(const WebKitGtkWebView&) = delete;

    // The widget, for the window that shows it.
    GtkWidget* widget() const;
    WebKitWebView* native() const { return view_.get(); }

    // UserContentController
    void add_script_message_handler(std::shared_ptr<webview::ScriptMessageHandlerWithReply> handler,
                                    webview::ContentWorld world, const std::string& name) override;
    void remove_all_script_message_handlers() override;

    // WebView
    webview::UserContentController& user_content_controller() override { return *this; }
    void set_developer_extras_enabled(bool enabled) override;
    void set_custom_user_agent(const std::string& user_agent) override;
    void set_navigation_delegate(std::weak_ptr<webview::NavigationDelegate> delegate) override;
    void set_ui_delegate(std::weak_ptr<webview::UIDelegate> delegate) override;
    void load_request(const std::string& url, std::chrono::seconds timeout) override;
    void load_html_string(const std::string& html, const std::optional<std::string>& base_url) override;
    void stop_loading() override;
    std::optional<std::string> url() const override;
    std::optional<std::string> title() const override;
    void evaluate_javascript(const std::string& script,
                             std::function<void(std::optional<std::string> error)> completion) override;
    void remove_from_superview() override;
    void set_key_down_handler(std::function<bool(const webview::KeyEvent&)> handler) override;
    // A node of the GTK backend standing for the web view's widget; the same one each time.
    std::shared_ptr<view::View> view() override;

    // The view's stall limit, kStalledEngineLimit unless set; for the next load on.
    void set_stalled_engine_limit(std::chrono::seconds limit);

    struct Signals;
    struct Loads;
    struct Deliveries;

  private:
    explicit WebKitGtkWebView(bool ephemeral);
    void publish_handler_names();
    GVariant* names_variant() const;
    // What every load the view asks for starts with; `timeout` is the request's, none for a text's.
    void prepare_load(std::optional<std::chrono::seconds> timeout);
    // Gives the engine the stall limit to say the next word of the load.
    void await_engine();
    // Follows the engine's words of the main frame's loads (WebKitGtkLoads.cpp).
    void connect_load_signals();

    gtk::GObjectRef<WebKitWebView> view_;
    std::map<std::string, std::shared_ptr<webview::ScriptMessageHandlerWithReply>> handlers_;
    // The bytes of the bodies handed to handlers that have not answered yet; shared with their replies,
    // which may outlive the view.
    std::shared_ptr<std::size_t> waiting_bytes_ = std::make_shared<std::size_t>(0);
    // The posts on their way to their handlers, in the order they came.
    std::shared_ptr<Deliveries> deliveries_;
    std::weak_ptr<webview::NavigationDelegate> navigation_delegate_;
    std::weak_ptr<webview::UIDelegate> ui_delegate_;

    // The main frame's navigation the view answers for: one it was asked for, or one the page started. It
    // ends in one report, finished or failed.
    struct Navigation {
        // Not reported yet.
        bool open = false;
        // Asked for by load_request() or load_html_string(); else the page started it.
        bool asked = false;
        // A text's load: no request, so no request time-out.
        bool text = false;
        // The engine said it started, and that it committed.
        bool begun = false;
        bool committed = false;
        // Its time-out stopped it; the engine still owes its end.
        bool timed_out = false;
        // Its document came whole: from here it ends finished, whatever the page still loads.
        bool document_arrived = false;
        // With no progress for this long it times out (a text's load: the stall limit).
        std::chrono::milliseconds idle_limit{0};
        // When the engine last said anything of it, in GLib's monotonic microseconds.
        std::int64_t last_progress = 0;
    };
    Navigation navigation_;
    // The engine runs a load it has not ended yet (between its start and its end).
    bool engine_loading_ = false;
    // That load is one the view answers no more for (a newer one was asked for): the engine's next words up
    // to the next start (its failure, its end) are that load's, not the newer one's.
    bool late_end_due_ = false;
    // The view itself is ending the web process: the engine's word of it is no news.
    bool ending_web_process_ = false;
    // The time-out of the navigations the page starts: the last request's.
    std::chrono::seconds page_request_timeout_ = kPageRequestTimeout;
    // A page to ask for again once the load that ended on a trusted authority's certificate has ended.
    std::optional<std::string> retry_uri_;
    gtk::SourceId idle_timer_;
    std::chrono::seconds stall_limit_ = kStalledEngineLimit;
    gtk::SourceId stall_timer_;
    gtk::SourceId reload_source_;
    // The handlers of the engine's main resource of the load under way (the document: its failures and its
    // end), and whether it failed.
    std::array<gtk::WeakSignalConnection, 3> document_signals_;
    bool document_failed_ = false;
    // The web processes this view's calls started.
    std::shared_ptr<internal::OwnWebProcesses> own_processes_;
    // A download of this view and its handlers, disconnected before the download goes.
    struct DownloadEntry {
        std::shared_ptr<webview::Download> wrapper;
        std::vector<gtk::SignalConnection> signals;
    };
    std::map<void*, DownloadEntry> downloads_;
    gtk::SignalConnection download_signal_;
    // The handlers of the engine's view and of its key controller (which the view owns).
    std::vector<gtk::SignalConnection> view_signals_;
    std::function<bool(const webview::KeyEvent&)> key_down_handler_;
    std::shared_ptr<view::View> tree_view_;
};

}  // namespace tavit::platform::webkitgtk
