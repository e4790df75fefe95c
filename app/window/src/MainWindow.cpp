#include "tavit/app/window/MainWindow.h"

#include <gtk/gtk.h>

#include <utility>

#include "tavit/gtk/GtkSheetPresenter.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::app::window {

MainWindow::MainWindow(const shell::MainWindowConfiguration& configuration, std::function<void()> closed)
    : window_(GTK_WINDOW(g_object_ref(gtk_window_new()))), closed_(std::move(closed)) {
    gtk_window_set_title(window_, configuration.title.c_str());
    gtk_window_set_default_size(window_, configuration.width, configuration.height);
    gtk_window_set_resizable(window_, FALSE);
    gtk_window_set_deletable(window_, TRUE);
    // Not released when closed: the owner decides when the window goes.
    gtk_window_set_hide_on_close(window_, TRUE);
    sheets_ = std::make_shared<platform::gtk::GtkSheetPresenter>(window_);
    closeRequest_ =
        g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                             auto* window = static_cast<MainWindow*>(self);
                             window->sheets_->dismiss();
                             if (window->closed_) {
                                 window->closed_();
                             }
                             return FALSE;
                         }),
                         this);
}

void MainWindow::show(Body root) {
    if (hosting_) {
        platform::gtk::remove_from_parent(hosting_->widget());
    }
    hosting_ = std::make_unique<platform::gtk::HostingWidget>(std::move(root));
    gtk_window_set_child(window_, hosting_->widget());
    gtk_window_present(window_);
}

MainWindow::~MainWindow() {
    g_signal_handler_disconnect(window_, closeRequest_);
    sheets_.reset();
    if (hosting_) {
        platform::gtk::remove_from_parent(hosting_->widget());
        hosting_.reset();
    }
    gtk_window_destroy(window_);
    g_object_unref(window_);
}

GtkWidget* MainWindow::content() const {
    return hosting_ ? hosting_->widget() : nullptr;
}

void MainWindow::close() {
    gtk_window_close(window_);
}

}  // namespace tavit::app::window
