/*
 * Puts a WebKitGTK web view behind the port's interface: engine signals become calls of delegates
 * and handlers, and the port's calls become engine calls. The constructor connects the signals
 * with a bare pointer to the view, so the destructor has to cut them. Answers that may come later
 * (a script reply, a policy, chosen files, a download's destination) hold their own reference to
 * what they answer and don't touch the view. Loads, messages to the page and allowed navigations
 * run inside note_launches, which records the processes they start as this view's. A download has
 * an entry in downloads_ from its start until it finishes, is lost or the view goes.
 */
#include "tavit/webkitgtk/WebKitGtkWebView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ScriptMessageDeliveries.h"
#include "WebKitGtkDownload.h"
#include "WebKitGtkInternal.h"
#include "WebKitGtkProcesses.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/url/Url.h"
#include "tavit/webkitgtk/ScriptMessageWire.h"
#include "tavit/webkitgtk/ScriptReplies.h"

namespace tavit::platform::webkitgtk {

namespace pw = platform::webview;

namespace {

// The frame's origin from the address the engine loaded; none when the address names no host.
std::optional<pw::FrameInfo> frame_info(const char* uri, bool main_frame) {
    // A null address is parsed as an empty one. An address without a host, such as about:blank,
    // has no origin to report and gives none, whether the parser leaves the host out or returns it
    // empty.
    const auto url = url::Url::parse(uri != nullptr ? uri : "");
    if (!url || !url->scheme() || !url->host() || url->host()->empty()) {
        return std::nullopt;
    }
    // Port 0 means that the parser gave no port; it is not a port to connect to.
    return pw::FrameInfo{main_frame,
                         pw::SecurityOrigin{*url->scheme(), *url->host(), url->port().value_or(0)}};
}

}  // namespace

// The engine's signals, turned into calls of the port's delegates.
struct WebKitGtkWebView::Signals {
    static gboolean key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                WebKitGtkWebView* self) {
        // FALSE lets the key travel on to the page; TRUE, from a handler that used the key, ends
        // its way here.
        if (!self->key_down_handler_) {
            return FALSE;
        }
        // A copy: the handler may replace itself.
        auto handler = self->key_down_handler_;
        return handler(webview::KeyEvent{keyval, static_cast<std::uint32_t>(state)}) ? TRUE : FALSE;
    }

    // Answers two kinds of message from the page's side: a request for the handler names, answered
    // on the spot, and a post for a handler, answered through a reply that may run after this
    // returns. TRUE tells the engine that the message is dealt with or will be; FALSE leaves any
    // other message to the engine's default.
    static gboolean user_message(WebKitWebView*, WebKitUserMessage* message, WebKitGtkWebView* self) {
        const char* name = webkit_user_message_get_name(message);
        if (g_strcmp0(name, wire::kHandlers) == 0) {
            webkit_user_message_send_reply(message,
                                           webkit_user_message_new(wire::kHandlers, self->names_variant()));
            return TRUE;
        }
        if (g_strcmp0(name, wire::kPost) != 0) {
            return FALSE;
        }
        GVariant* parameters = webkit_user_message_get_parameters(message);
        // The type must be checked before g_variant_get unpacks the values: its format string has
        // to match the value's type, or the pointers below would not be filled properly.
        if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kPostFormat))) {
            return FALSE;
        }
        const char* handler_name = nullptr;
        const char* uri = nullptr;
        gboolean main_frame = FALSE;
        GVariant* maybe_body = nullptr;
        // The "&s" strings are borrowed from the parameters and last only as long as the message
        // does. The "@ms" value comes as a new reference, which maybe_owner gives back.
        g_variant_get(parameters, "(&s@ms&sb)", &handler_name, &maybe_body, &uri, &main_frame);
        const gtk::VariantPtr maybe_owner(maybe_body);
        // The body stays in the engine's message until it is copied; its serialised size (with the closing
        // zero byte) says its length without reading it.
        gtk::VariantPtr body(g_variant_n_children(maybe_body) == 1 ? g_variant_get_child_value(maybe_body, 0)
                                                                   : nullptr);
        const gsize serialised = body ? g_variant_get_size(body.get()) : 0;
        // Five ASCII letters serialise to 6 bytes and give a size of 5. A missing body gives 0, so
        // it passes both size checks below.
        const std::size_t size = serialised > 0 ? serialised - 1 : 0;

        // The body's bytes count among the view's until the handler has answered or dropped its reply.
        const auto held = std::make_shared<internal::HeldBytes>(self->waiting_bytes_);
        // The engine drops its own reference once this signal handler is done; this one keeps the
        // message answerable for as long as some copy of the reply exists.
        const auto pending = gtk::share(gtk::GObjectRef<WebKitUserMessage>::retain(message));
        auto reply = [pending, held](pw::ScriptReply answer) {
            held->release();
            // A long answer comes laid out already (make_wire_reply): the engine copies its bytes once.
            const gtk::VariantPtr parameters(reply_parameters(std::move(answer)));
            webkit_user_message_send_reply(pending.get(),
                                           webkit_user_message_new(wire::kPost, parameters.get()));
        };
        // The extension refuses such a body before sending it; one that comes all the same goes no further.
        if (size > wire::kLongestBody) {
            reply(pw::ScriptReply{std::nullopt, std::string(wire::kBodyTooLong)});
            return TRUE;
        }
        // Compares with the room left instead of adding first, so a huge size cannot overflow the
        // sum. With a limit of 100 and 70 waiting, a body of 30 passes and one of 31 is refused.
        // Since a body is held only after this check, the waiting bytes stay within the limit and
        // the subtraction does not go below zero.
        if (size > wire::kMostViewWaitingBytes - *self->waiting_bytes_) {
            reply(pw::ScriptReply{std::nullopt, std::string(wire::kTooManyViewBytesWaiting)});
            return TRUE;
        }
        // The page may still know a name whose handler was removed since, so an unknown name gets
        // an error as its answer and the page is not left waiting.
        const auto handler = self->handlers_.find(handler_name);
        if (handler == self->handlers_.end()) {
            reply(pw::ScriptReply{std::nullopt, std::string("No handler named ") + handler_name});
            return TRUE;
        }
        // Held only after the last refusal, so that a refused body takes no room from the others.
        held->hold(size);
        // The handler may be removed while it answers.
        self->deliveries_->add(std::make_shared<internal::Post>(
            internal::Post{handler->second, handler_name, frame_info(uri, main_frame != FALSE),
                           std::move(body), std::nullopt, std::move(reply)}));
        return TRUE;
    }

    // Asks the delegate about navigations only. New windows, responses and a view without a living
    // delegate return FALSE and get the engine's default policy.
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, WebKitGtkWebView* self) {
        const auto delegate = self->navigation_delegate_.lock();
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !delegate) {
            return FALSE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        pw::NavigationAction port_action;
        if (const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))) {
            port_action.url = uri;
        }
        // The delegate may answer after this returns, even after the view is gone. The answer
        // therefore captures the decision and the shared process record, never the view itself.
        const auto held = gtk::share(gtk::GObjectRef<WebKitPolicyDecision>::retain(decision));
        // A navigation to another site may start a web process when it is allowed.
        delegate->decide_policy(
            port_action, [held, own = self->own_processes_](pw::NavigationActionPolicy policy) {
                switch (policy) {
                    case pw::NavigationActionPolicy::allow:
                        // The launch is noted around the answer, not around the question: the
                        // engine goes on with the navigation only when the decision is used.
                        own->note_launches([&] { webkit_policy_decision_use(held.get()); });
                        break;
                    case pw::NavigationActionPolicy::cancel:
                        webkit_policy_decision_ignore(held.get());
                        break;
                    case pw::NavigationActionPolicy::download:
                        webkit_policy_decision_download(held.get());
                        break;
                }
            });
        return TRUE;
    }

    // Reports the request for a new window to the delegate, with no target frame, and returns
    // null, so the engine itself opens no second view. What becomes of the address is up to the
    // delegate.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, WebKitGtkWebView* self) {
        if (const auto delegate = self->ui_delegate_.lock()) {
            pw::NavigationAction port_action;
            port_action.has_target_frame = false;
            if (const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))) {
                port_action.url = uri;
            }
            delegate->create_web_view(port_action);
        }
        return nullptr;
    }

    // Without a delegate, FALSE lets the engine show its own file dialog. With one, the request is
    // kept alive until the delegate has answered.
    static gboolean run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request,
                                     WebKitGtkWebView* self) {
        const auto delegate = self->ui_delegate_.lock();
        if (!delegate) {
            return FALSE;
        }
        const auto held = gtk::share(gtk::GObjectRef<WebKitFileChooserRequest>::retain(request));
        pw::OpenPanelParameters parameters;
        parameters.allows_multiple_selection =
            webkit_file_chooser_request_get_select_multiple(request) != FALSE;
        delegate->run_open_panel(parameters, [held](std::optional<std::vector<std::filesystem::path>> files) {
            // No answer and an empty list both cancel, so the page's file input is released either
            // way.
            if (!files || files->empty()) {
                webkit_file_chooser_request_cancel(held.get());
                return;
            }
            std::vector<std::string> texts;
            for (const auto& file : *files)
                texts.push_back(file.string());
            // Pointers are taken in a second loop, once all texts are in place: a growing vector
            // moves its strings, and the pointer into a short string would then dangle. The engine
            // reads up to the closing null, so two files make three pointers.
            std::vector<const char*> pointers;
            for (const auto& text : texts)
                pointers.push_back(text.c_str());
            pointers.push_back(nullptr);
            webkit_file_chooser_request_select_files(held.get(), pointers.data());
        });
        return TRUE;
    }

    static void download_started(WebKitNetworkSession*, WebKitDownload* download, WebKitGtkWebView* self) {
        // The signal belongs to the session, and views made without an ephemeral session share the
        // default one. Downloads of other views, or of no view, arrive here too and are passed
        // over.
        if (webkit_download_get_web_view(download) != self->view_.get()) {
            return;
        }
        auto wrapper = std::make_shared<internal::GtkDownload>(download);
        wrapper->on_lost([self, download] { download_lost(self, download); });
        // The wrapper holds the download for as long as the entry holds its handlers.
        DownloadEntry& entry = self->downloads_[download];
        entry.wrapper = wrapper;
        entry.signals.push_back(gtk::SignalConnection::connect(download, "decide-destination",
                                                               G_CALLBACK(decide_destination), self));
        entry.signals.push_back(
            gtk::SignalConnection::connect(download, "failed", G_CALLBACK(download_failed), self));
        entry.signals.push_back(
            gtk::SignalConnection::connect(download, "finished", G_CALLBACK(download_finished), self));
        // Told last, when the entry and its signal handlers are in place, so whatever the delegate
        // does with the wrapper meets a download that is already followed.
        if (const auto delegate = self->navigation_delegate_.lock()) {
            delegate->navigation_did_become_download(*wrapper);
        }
    }

    // The cast holds because download_started puts nothing but a GtkDownload into an entry. The
    // returned pointer shares ownership, so a caller can erase the entry and still use the
    // wrapper.
    static std::shared_ptr<internal::GtkDownload> wrapper_of(WebKitGtkWebView* self,
                                                             WebKitDownload* download) {
        const auto found = self->downloads_.find(download);
        return found == self->downloads_.end()
                   ? nullptr
                   : std::static_pointer_cast<internal::GtkDownload>(found->second.wrapper);
    }

    // Returns TRUE before a destination is known: the engine waits until the wrapper passes on the
    // delegate's answer. Without an entry or a delegate, FALSE leaves the choice to the engine.
    static gboolean decide_destination(WebKitDownload* download, gchar* suggested, WebKitGtkWebView* self) {
        const auto wrapper = wrapper_of(self, download);
        const auto delegate = wrapper ? wrapper->delegate() : nullptr;
        if (!delegate) {
            return FALSE;
        }
        std::optional<std::string> mime_type;
        if (WebKitURIResponse* response = webkit_download_get_response(download)) {
            // An empty type counts as none, so the delegate has a single case for an unknown type.
            if (const char* type = webkit_uri_response_get_mime_type(response);
                type != nullptr && *type != '\0') {
                mime_type = type;
            }
        }
        delegate->decide_destination(*wrapper, mime_type, suggested != nullptr ? suggested : "",
                                     [wrapper](const std::optional<std::filesystem::path>& destination) {
                                         wrapper->answer_destination(destination);
                                     });
        return TRUE;
    }

    // Leaves the entry in place: the engine follows "failed" with "finished", and that handler
    // erases it.
    static void download_failed(WebKitDownload* download, GError* error, WebKitGtkWebView* self) {
        // A download the user declined in the save panel is not a failure.
        if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
            return;
        }
        const auto wrapper = wrapper_of(self, download);
        if (const auto delegate = wrapper ? wrapper->delegate() : nullptr) {
            delegate->did_fail(*wrapper, {pw::NavigationErrorKind::failed, error->message});
        }
    }

    static void download_finished(WebKitDownload* download, WebKitGtkWebView* self) {
        // Its handlers go with its entry.
        self->downloads_.erase(download);
    }

    // The engine lost the download without a word: nothing more comes of it.
    static void download_lost(WebKitGtkWebView* self, WebKitDownload* download) {
        const auto wrapper = wrapper_of(self, download);
        if (!wrapper) {
            return;
        }
        // Erased before the delegate is told, so that no later signal of this download reaches the
        // view. The local wrapper keeps the object alive for the call that follows. A download
        // that finished earlier has no entry and ends at the check above.
        self->downloads_.erase(download);
        if (const auto delegate = wrapper->delegate()) {
            delegate->did_fail(*wrapper, {pw::NavigationErrorKind::failed,
                                          "The download stopped: the web engine's network process ended"});
        }
    }
};

std::shared_ptr<WebKitGtkWebView> WebKitGtkWebView::make() {
    return std::shared_ptr<WebKitGtkWebView>(new WebKitGtkWebView(false));
}

std::shared_ptr<WebKitGtkWebView> WebKitGtkWebView::make_ephemeral() {
    return std::shared_ptr<WebKitGtkWebView>(new WebKitGtkWebView(true));
}

// Builds the engine's view and connects every signal to this object. A new widget has a floating
// reference, which sink turns into the one view_ owns.
WebKitGtkWebView::WebKitGtkWebView(bool ephemeral)
    : deliveries_(std::make_shared<Deliveries>(this)),
      own_processes_(std::make_shared<internal::OwnWebProcesses>()) {
    internal::connect_context_once();
    if (ephemeral) {
        // The view holds the session; it goes when the view goes.
        const auto session =
            gtk::GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
        // The session can be given only while the view is being constructed, hence g_object_new
        // with the property and no setter afterwards.
        view_ = gtk::GObjectRef<WebKitWebView>::sink(
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), nullptr)));
    } else {
        view_ = gtk::GObjectRef<WebKitWebView>::sink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
    }
    WebKitWebView* view = view_.get();
    // First: the loads' handler of the policy decisions runs ahead of the view's, which answers them.
    connect_load_signals();
    const std::pair<const char*, GCallback> view_handlers[] = {
        {"user-message-received", G_CALLBACK(Signals::user_message)},
        {"decide-policy", G_CALLBACK(Signals::decide_policy)},
        {"create", G_CALLBACK(Signals::create)},
        {"run-file-chooser", G_CALLBACK(Signals::run_file_chooser)},
    };
    for (const auto& [signal, handler] : view_handlers) {
        view_signals_.push_back(gtk::SignalConnection::connect(view, signal, handler, this));
    }
    // The view holds its session, and so outlives the connection.
    WebKitNetworkSession* session = webkit_web_view_get_network_session(view);
    // Kept apart from view_signals_ because it sits on the session. The default session outlives
    // the view, so a connection left behind would call into a destroyed object.
    download_signal_ = gtk::SignalConnection::connect(session, "download-started",
                                                      G_CALLBACK(Signals::download_started), this);
    // In the capture phase, so that a handler sees the key before the page does.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    view_signals_.push_back(
        gtk::SignalConnection::connect(keys, "key-pressed", G_CALLBACK(Signals::key_pressed), this));
    // The widget takes over the controller here, so nothing in this class has to release it.
    gtk_widget_add_controller(GTK_WIDGET(view), keys);
}

WebKitGtkWebView::~WebKitGtkWebView() {
    // Others may share the deliveries and keep them beyond this object; a null owner tells them
    // that the view is gone.
    deliveries_->owner = nullptr;
    idle_timer_.remove();
    stall_timer_.remove();
    reload_source_.remove();
    // What the page still owes this view reaches nobody: its owner is gone.
    internal::disarm_evaluations(view_.get());
    // Cut before the entries are gone through, so no new download can add one.
    download_signal_.disconnect();
    for (auto& [download, entry] : downloads_) {
        entry.signals.clear();
        // A delegate may hold the wrapper longer than the view lives, and its callback carries a
        // bare pointer to the view; it is emptied for that reason.
        std::static_pointer_cast<internal::GtkDownload>(entry.wrapper)->on_lost(nullptr);
    }
    view_signals_.clear();
    remove_from_superview();
    // The engine's view goes with view_, the last member to go.
}

// The pointer is borrowed: view_ keeps the reference, so a caller who needs the widget beyond this
// object's life must take one.
GtkWidget* WebKitGtkWebView::widget() const {
    return GTK_WIDGET(view_.get());
}

// The result is a floating reference, meant to go straight into webkit_user_message_new, which
// takes it over. Without handlers it carries an empty list, which tells the page that none are
// left.
GVariant* WebKitGtkWebView::names_variant() const {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const auto& [name, handler] : handlers_) {
        g_variant_builder_add(&names, "s", name.c_str());
    }
    return g_variant_new(wire::kHandlersFormat, &names);
}

void WebKitGtkWebView::publish_handler_names() {
    // A page that is not there yet asks for the names when it is made.
    own_processes_->note_launches([&] {
        // The null callback means that no reply is awaited, so a failed delivery goes unreported
        // here.
        webkit_web_view_send_message_to_page(view_.get(),
                                             webkit_user_message_new(wire::kHandlers, names_variant()),
                                             nullptr, nullptr, nullptr);
    });
}

// A name already in use gets the new handler, while posts accepted earlier keep the one they were
// made with. The content world is not looked at. The whole list of names is sent again after each
// change.
void WebKitGtkWebView::add_script_message_handler(std::shared_ptr<pw::ScriptMessageHandlerWithReply> handler,
                                                  pw::ContentWorld, const std::string& name) {
    handlers_[name] = std::move(handler);
    publish_handler_names();
}

void WebKitGtkWebView::remove_all_script_message_handlers() {
    handlers_.clear();
    publish_handler_names();
}

void WebKitGtkWebView::set_developer_extras_enabled(bool enabled) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_.get()), enabled);
}

void WebKitGtkWebView::set_custom_user_agent(const std::string& user_agent) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_.get()), user_agent.c_str());
}

// Held weakly and locked anew at each signal, so the view does not keep its delegate alive, and
// one that has gone counts as none.
void WebKitGtkWebView::set_navigation_delegate(std::weak_ptr<pw::NavigationDelegate> delegate) {
    navigation_delegate_ = std::move(delegate);
}

void WebKitGtkWebView::set_ui_delegate(std::weak_ptr<pw::UIDelegate> delegate) {
    ui_delegate_ = std::move(delegate);
}

// The preparation has to come before the load it belongs to, and both run inside the noted call,
// so a process started by either counts as this view's.
void WebKitGtkWebView::load_request(const std::string& url, std::chrono::seconds timeout) {
    own_processes_->note_launches([&] {
        prepare_load(timeout);
        webkit_web_view_load_uri(view_.get(), url.c_str());
    });
}

// Runs like load_request but prepares without a timeout. A missing base address goes to the engine
// as null, which makes it about:blank.
void WebKitGtkWebView::load_html_string(const std::string& html, const std::optional<std::string>& base_url) {
    own_processes_->note_launches([&] {
        prepare_load(std::nullopt);
        webkit_web_view_load_html(view_.get(), html.c_str(), base_url ? base_url->c_str() : nullptr);
    });
}

// A view that has loaded nothing has a null address; null and empty both come back as none, so a
// returned address is never empty.
std::optional<std::string> WebKitGtkWebView::url() const {
    const char* uri = webkit_web_view_get_uri(view_.get());
    if (uri == nullptr || *uri == '\0') {
        return std::nullopt;
    }
    return std::string(uri);
}

std::optional<std::string> WebKitGtkWebView::title() const {
    const char* title = webkit_web_view_get_title(view_.get());
    if (title == nullptr || *title == '\0') {
        return std::nullopt;
    }
    return std::string(title);
}

// The completion may run later, on the engine's answer. The destructor disarms those still open,
// so a caller must not count on being called once the view is gone.
void WebKitGtkWebView::evaluate_javascript(const std::string& script,
                                           std::function<void(std::optional<std::string>)> completion) {
    internal::evaluate(view_.get(), script, std::move(completion));
}

// view_ still holds the widget afterwards, so it lives on without a parent and can be placed
// elsewhere. The destructor calls this too, so that no container keeps showing the widget.
void WebKitGtkWebView::remove_from_superview() {
    gtk::remove_from_parent(GTK_WIDGET(view_.get()));
}

// Takes effect from the next key; an empty function turns the handling off, and keys go to the
// page again.
void WebKitGtkWebView::set_key_down_handler(std::function<bool(const webview::KeyEvent&)> handler) {
    key_down_handler_ = std::move(handler);
}

// Made at the first call and kept, so each caller gets the same object for this widget.
std::shared_ptr<view::View> WebKitGtkWebView::view() {
    if (!tree_view_) {
        tree_view_ = gtk::view_of_widget(GTK_WIDGET(view_.get()), "WKWebView");
    }
    return tree_view_;
}

}  // namespace tavit::platform::webkitgtk
