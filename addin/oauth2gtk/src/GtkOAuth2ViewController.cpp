#include "tavit/addin/oauth2gtk/GtkOAuth2ViewController.h"

#include <gtk/gtk.h>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/gtk/GObjectOwners.h"

namespace tavit::addin::oauth2gtk {

struct GtkOAuth2ViewController::Native {
    platform::gtk::GObjectRef<GtkWidget> view;
    GtkWindow* sheetWindow = nullptr;
    // The sheet window's "destroy" handler, while the window is shown.
    platform::gtk::SignalConnection destroyed;

    ~Native() { takeAway(); }

    // Ends the sheet: the window goes, the view stays with the controller.
    void takeAway() {
        GtkWindow* window = sheetWindow;
        if (window == nullptr) {
            return;
        }
        sheetWindow = nullptr;
        destroyed.disconnect();
        gtk_window_set_child(window, nullptr);
        gtk_window_destroy(window);
    }

    // GTK destroyed the window itself (its parent went): only the record goes.
    static void windowDestroyed(GtkWindow* window, gpointer data) {
        auto* self = static_cast<Native*>(data);
        if (self->sheetWindow == window) {
            self->destroyed.disconnect();
            self->sheetWindow = nullptr;
        }
    }
};

std::shared_ptr<GtkOAuth2ViewController> GtkOAuth2ViewController::make(oauth2::OAuth2Actor& actor,
                                                                       GtkWidget* view) {
    auto native = std::make_shared<Native>();
    native->view = platform::gtk::GObjectRef<GtkWidget>::sink(view);
    return std::shared_ptr<GtkOAuth2ViewController>(new GtkOAuth2ViewController(actor, std::move(native)));
}

GtkOAuth2ViewController::~GtkOAuth2ViewController() {
    // The GTK side goes on the main thread, whichever thread let go of the controller last.
    oauth2::postOnMainThread(actor_, [native = std::move(native_)] {});
}

GtkWidget* GtkOAuth2ViewController::view() const {
    return native_->view.get();
}

GtkWindow* GtkOAuth2ViewController::sheetWindow() const {
    return native_->sheetWindow;
}

void GtkOAuth2ViewController::presentAsSheet(std::shared_ptr<oauth2::OAuth2ViewController> sheet) {
    auto controller = std::dynamic_pointer_cast<GtkOAuth2ViewController>(sheet);
    if (!controller) {
        return;
    }
    Native& shown = *controller->native_;
    shown.takeAway();
    if (GtkWidget* parent = gtk_widget_get_parent(shown.view.get())) {
        // Shown elsewhere before: a widget has one place.
        if (GTK_IS_WINDOW(parent)) {
            gtk_window_set_child(GTK_WINDOW(parent), nullptr);
        } else {
            gtk_widget_unparent(shown.view.get());
        }
    }
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_modal(window, TRUE);
    GtkRoot* root = gtk_widget_get_root(native_->view.get());
    if (root != nullptr && GTK_IS_WINDOW(root)) {
        gtk_window_set_transient_for(window, GTK_WINDOW(root));
        gtk_window_set_destroy_with_parent(window, TRUE);
    }
    gtk_window_set_child(window, shown.view.get());
    shown.sheetWindow = window;
    shown.destroyed = platform::gtk::SignalConnection::connect(window, "destroy",
                                                               G_CALLBACK(Native::windowDestroyed), &shown);
    gtk_window_present(window);
}

void GtkOAuth2ViewController::dismiss() {
    native_->takeAway();
}

}  // namespace tavit::addin::oauth2gtk
