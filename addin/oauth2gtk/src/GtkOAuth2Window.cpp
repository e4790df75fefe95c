/*
 * Builds and drives the GTK window around the authorize page. A shared Native record holds the GTK
 * objects, the content and the closed flag; the window object is a thin handle on it, and the
 * signal handlers get a raw pointer to it. User actions go from GTK to the content (close request,
 * Cancel), while changes of the content's view come back through refresh(). A window made here is
 * owned and gets destroyed with its handle; a wrapped one is merely referenced. When the handle
 * goes, Native is released in a task on the main thread.
 */
#include "tavit/addin/oauth2gtk/GtkOAuth2Window.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace tavit::addin::oauth2gtk {

using oauth2::OAuth2WebViewController;

namespace {

// Styles this one widget: a provider added to a widget's own style context does not reach its
// children, so the selector in `css` has to match the widget itself.
void applyCss(GtkWidget* widget, const char* css) {
    // The new provider comes with one reference, which adopt() takes over without adding another.
    // The style context keeps its own, so the styling outlasts this function.
    const auto provider = platform::gtk::GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    // A length of -1 means the text runs to its terminating null.
    gtk_css_provider_load_from_data(provider.get(), css, -1);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

// `closed` guards against destroying a window twice: it is set before each gtk_window_destroy here
// and by the "destroy" handler when GTK does it. `window` keeps its reference after the
// destruction, so the pointer stays usable until release().
struct GtkOAuth2Window::Native {
    platform::gtk::GObjectRef<GtkWindow> window;
    // True for windows from make(). For wrapped ones it stays false, so neither release() nor
    // close() destroys them directly.
    bool owned = false;
    bool closed = false;
    std::shared_ptr<OAuth2WebViewController> content;
    // Borrowed pointers to widgets inside the window. `webView` stays null when the engine is not
    // the WebKitGTK one, and refresh() then has no page to fade.
    GtkWidget* webView = nullptr;
    GtkWidget* spinner = nullptr;
    // Weak, so that the parent does not keep its sheet alive; once the sheet's last holder lets
    // go, attachedSheet() gives null.
    std::weak_ptr<GtkOAuth2Window> sheet;
    // The window's handlers, disconnected before the window is let go.
    std::vector<platform::gtk::SignalConnection> signals;

    static gboolean closeRequested(GtkWindow*, Native* self) {
        // The content answers false when it reports the user's cancel: its owner then takes the window away.
        if (self->content && !self->content->windowShouldClose()) {
            // TRUE stops GTK's default handling, which would destroy the window. `closed` stays
            // false, so the owner's later close() still does its work.
            return TRUE;
        }
        self->closed = true;
        return FALSE;
    }

    // Also covers a sheet destroyed along with its parent, where no close request is asked first.
    static void destroyed(GtkWidget*, Native* self) { self->closed = true; }

    // Passes the click to the content's own button, so that the cancel takes the content's path
    // and the window stays until its owner closes it.
    static void cancelClicked(GtkButton*, Native* self) {
        if (self->content && self->content->cancelButton()) {
            self->content->cancelButton()->tap();
        }
    }

    // Copies the content's state into the widgets. It runs once at the end of make() and then on
    // each change of the content's view.
    void refresh() {
        if (!content) {
            return;
        }
        if (webView != nullptr) {
            // Opacity rather than visibility: a transparent page keeps its place and size in the
            // overlay, while a hidden widget would drop out of the layout.
            gtk_widget_set_opacity(webView, content->webViewShown() ? 1.0 : 0.0);
        }
        // A missing indicator counts as not animating: the spinner is stopped and hidden.
        const bool spinning = content->progressIndicator && content->progressIndicator->animating;
        if (spinning) {
            gtk_spinner_start(GTK_SPINNER(spinner));
        } else {
            gtk_spinner_stop(GTK_SPINNER(spinner));
        }
        gtk_widget_set_visible(spinner, spinning);
    }

    // On the main thread, when the window object has gone.
    void release() {
        // First, because the destruction below emits "destroy", and the handlers hold raw pointers
        // to this record.
        signals.clear();
        if (content && content->view()) {
            // The view may outlive the window if someone else holds the content; it must not go on
            // reporting here.
            content->view()->set_change_observer(nullptr);
        }
        if (owned && !closed) {
            closed = true;
            gtk_window_destroy(window.get());
        }
        window.reset();
        content.reset();
    }
};

std::shared_ptr<GtkOAuth2Window> GtkOAuth2Window::make(const oauth2::OAuth2WindowSettings& settings,
                                                       std::shared_ptr<OAuth2WebViewController> content) {
    // Read before `content` is moved into the record further down.
    oauth2::OAuth2Actor& actor = content->actor();
    auto native = std::make_shared<Native>();
    native->owned = true;
    native->window = platform::gtk::GObjectRef<GtkWindow>::sink(GTK_WINDOW(gtk_window_new()));
    GtkWindow* window = native->window.get();
    gtk_window_set_default_size(window, static_cast<int>(settings.width), static_cast<int>(settings.height));
    gtk_window_set_resizable(window, TRUE);
    if (settings.title) {
        gtk_window_set_title(window, settings.title->c_str());
    }
    // Closable but not minimisable, its title hidden in a bar that lets the white content show through.
    GtkWidget* titleBar = gtk_header_bar_new();
    // An empty box takes the place of the default title label. The title set above still reaches
    // the desktop, for instance its window list.
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(titleBar), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    // The colon parts left from right: nothing on the left, the close button on the right.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(titleBar), ":close");
    applyCss(titleBar, "headerbar { background: transparent; box-shadow: none; border: none; }");
    gtk_window_set_titlebar(window, titleBar);
    applyCss(GTK_WIDGET(window), "window { background-color: white; }");

    GtkWidget* overlay = gtk_overlay_new();
    if (content) {
        if (auto engine =
                std::dynamic_pointer_cast<platform::webkitgtk::WebKitGtkWebView>(content->webView)) {
            native->webView = engine->widget();
        }
    }
    // A web view of another engine draws nothing here; its place stays empty.
    GtkWidget* page = native->webView != nullptr ? native->webView : gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(page, TRUE);
    gtk_widget_set_vexpand(page, TRUE);
    if (content && content->willBecomeSheet) {
        // Leaves a strip below the page for the Cancel button, which is laid over the overlay's
        // bottom corner and would otherwise cover part of the page.
        gtk_widget_set_margin_bottom(page, static_cast<int>(OAuth2WebViewController::kSheetButtonArea));
    }
    // The page is the overlay's main child and so gives it its size; the spinner and Cancel are
    // drawn above it.
    gtk_overlay_set_child(GTK_OVERLAY(overlay), page);

    native->spinner = gtk_spinner_new();
    gtk_widget_set_halign(native->spinner, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(native->spinner, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), native->spinner);

    if (content && content->cancelButton()) {
        GtkWidget* cancel = gtk_button_new_with_label(content->cancelButton()->title().c_str());
        // The width comes from the content's button; -1 leaves the height to GTK.
        gtk_widget_set_size_request(cancel, static_cast<int>(content->cancelButton()->frame().width), -1);
        gtk_widget_set_halign(cancel, GTK_ALIGN_END);
        gtk_widget_set_valign(cancel, GTK_ALIGN_END);
        gtk_widget_set_margin_end(cancel, 10);
        gtk_widget_set_margin_bottom(cancel, 10);
        gtk_widget_set_name(cancel, "Cancel");
        // Inside the window, which goes before its owner does (`release`).
        platform::gtk::SignalConnection::connect_for_instance_life(
            cancel, "clicked", G_CALLBACK(Native::cancelClicked), native.get());
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cancel);
    }
    gtk_window_set_child(window, overlay);

    // Asked before closing, whereas "destroy" below tells of it afterwards. Both are kept in
    // `signals` so that release() can disconnect them.
    native->signals.push_back(platform::gtk::SignalConnection::connect(
        window, "close-request", G_CALLBACK(Native::closeRequested), native.get()));
    native->signals.push_back(platform::gtk::SignalConnection::connect(
        window, "destroy", G_CALLBACK(Native::destroyed), native.get()));
    native->content = std::move(content);
    if (native->content && native->content->view()) {
        // The observer holds the record weakly: the record owns the content, whose view holds the
        // observer, and a strong pointer would close that circle and keep all of them alive.
        native->content->view()->set_change_observer(
            [weak = std::weak_ptr<Native>(native)](platform::view::View&) {
                if (auto alive = weak.lock()) {
                    alive->refresh();
                }
            });
    }
    // Sets the first state by hand, since the observer reports later changes.
    native->refresh();
    return std::shared_ptr<GtkOAuth2Window>(new GtkOAuth2Window(actor, std::move(native)));
}

// Takes an extra reference and listens for "destroy", but not for "close-request": whether this
// window may close is not asked here. Letting the wrapper go leaves the window open.
std::shared_ptr<GtkOAuth2Window> GtkOAuth2Window::wrap(oauth2::OAuth2Actor& actor, GtkWindow* window) {
    auto native = std::make_shared<Native>();
    native->window = platform::gtk::GObjectRef<GtkWindow>::retain(window);
    native->signals.push_back(platform::gtk::SignalConnection::connect(
        window, "destroy", G_CALLBACK(Native::destroyed), native.get()));
    return std::shared_ptr<GtkOAuth2Window>(new GtkOAuth2Window(actor, std::move(native)));
}

GtkOAuth2Window::~GtkOAuth2Window() {
    // The authorizer may let its window go on the OAuth2 actor: GTK is touched on the main thread only.
    oauth2::postOnMainThread(actor_, [native = std::move(native_)] { native->release(); });
}

GtkWindow* GtkOAuth2Window::native() const {
    return native_->window.get();
}

bool GtkOAuth2Window::isClosed() const {
    return native_->closed;
}

std::shared_ptr<GtkOAuth2Window> GtkOAuth2Window::attachedSheet() const {
    return native_->sheet.lock();
}

void GtkOAuth2Window::makeKeyAndOrderFront() {
    gtk_window_present(native_->window.get());
}

// A sheet of another window type is ignored. The parent, modality and shared destruction are set
// before presenting, so that the window first appears as a dialog of its parent.
void GtkOAuth2Window::beginSheet(std::shared_ptr<oauth2::OAuth2Window> sheet) {
    auto attached = std::dynamic_pointer_cast<GtkOAuth2Window>(sheet);
    if (!attached) {
        return;
    }
    GtkWindow* window = attached->native();
    gtk_window_set_transient_for(window, native_->window.get());
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_destroy_with_parent(window, TRUE);
    native_->sheet = attached;
    gtk_window_present(window);
}

void GtkOAuth2Window::endSheet(std::shared_ptr<oauth2::OAuth2Window> sheet) {
    if (sheet) {
        sheet->close();
    }
    // Another sheet may have been attached since. With A replaced by B, endSheet(A) closes A and
    // leaves B recorded.
    if (native_->sheet.lock() == sheet) {
        native_->sheet.reset();
    }
}

void GtkOAuth2Window::show() {
    gtk_window_present(native_->window.get());
}

// Calling it again does nothing. An owned window is destroyed at once, without a close request, so
// the content is not asked and no cancel is reported.
void GtkOAuth2Window::close() {
    if (native_->closed) {
        return;
    }
    if (native_->owned) {
        // Set before the destruction, so that a close() arriving while the window is being
        // destroyed returns early.
        native_->closed = true;
        gtk_window_destroy(native_->window.get());
    } else {
        // A wrapped window gets an ordinary close request, which the application's own handlers
        // may refuse; `closed` changes when the window is really destroyed.
        gtk_window_close(native_->window.get());
    }
}

std::shared_ptr<oauth2::OAuth2Window> GtkOAuth2WindowFactory::makeWindow(
    const oauth2::OAuth2WindowSettings& settings, std::shared_ptr<OAuth2WebViewController> content) {
    return GtkOAuth2Window::make(settings, std::move(content));
}

}  // namespace tavit::addin::oauth2gtk
