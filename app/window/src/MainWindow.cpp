#include "tavit/app/window/MainWindow.h"

#include <gtk/gtk.h>

#include <utility>

#include "tavit/gtk/GtkSheetPresenter.h"
#include "tavit/gtk/ModalClosing.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::app::window {

MainWindow::MainWindow(const shell::MainWindowConfiguration& configuration, std::function<void()> closed)
    // GTK's list of toplevels holds the new window until it is destroyed; this holds it until it goes.
    : window_(platform::gtk::GObjectRef<GtkWindow>::retain(GTK_WINDOW(gtk_window_new()))),
      closed_(std::move(closed)) {
    GtkWindow* window = window_.get();
    gtk_window_set_title(window, configuration.title.c_str());
    gtk_window_set_default_size(window, configuration.width, configuration.height);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_deletable(window, TRUE);
    // Not released when closed: the owner decides when the window goes.
    gtk_window_set_hide_on_close(window, TRUE);
    sheets_ = std::make_shared<platform::gtk::GtkSheetPresenter>(window);
    // The window manager's close reaches the window with a sheet or a panel open, which it closes first.
    platform::gtk::close_modals_first(window);
    closeRequest_ = platform::gtk::SignalConnection::connect(
        window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
            auto* shown = static_cast<MainWindow*>(self);
            shown->sheets_->dismiss();
            if (shown->closed_) {
                shown->closed_();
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
    gtk_window_set_child(window_.get(), hosting_->widget());
    gtk_window_present(window_.get());
}

MainWindow::~MainWindow() {
    closeRequest_.disconnect();
    sheets_.reset();
    if (hosting_) {
        platform::gtk::remove_from_parent(hosting_->widget());
        hosting_.reset();
    }
    gtk_window_destroy(window_.get());
    // The window itself goes with window_, the last member to go.
}

GtkWidget* MainWindow::content() const {
    return hosting_ ? hosting_->widget() : nullptr;
}

void MainWindow::close() {
    gtk_window_close(window_.get());
}

}  // namespace tavit::app::window
