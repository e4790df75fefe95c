// The app's single window in GTK 4: titled, closable, not resizable, its content the described root view
// (drawn by the view tree's GTK renderer and drawn again whenever the tree reports a change), and its
// sheets modal to it. Closing the window (with a sheet or a panel open too: they are closed first) hides
// it (it is not released while its owner holds it) and tells the owner, which ends the application.
//
// GTK places toplevel windows itself, so the window is neither centred nor moved to a saved frame.
//
// Main thread only, after GTK is initialised.
#pragma once

#include <functional>
#include <memory>

#include "tavit/app/shell/AppDelegate.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/view/Sheet.h"
#include "tavit/view/View.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace tavit::platform::gtk {
class HostingWidget;
}

namespace tavit::app::window {

class MainWindow {
  public:
    using Body = std::function<std::shared_ptr<platform::view::View>()>;

    // Makes the window and its sheets; `closed` is heard each time the user closes the window.
    MainWindow(const shell::MainWindowConfiguration& configuration, std::function<void()> closed);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Shows what `root` builds as the window's content and brings the window to the front. The content's
    // views may present sheets on sheets() already while they are built.
    void show(Body root);

    GtkWindow* window() const { return window_.get(); }
    // The widget that draws the root view (what a screenshot saves); null before show().
    GtkWidget* content() const;
    // The sheets over this window.
    const std::shared_ptr<platform::view::SheetPresenter>& sheets() const { return sheets_; }
    // Closes the window as the user does.
    void close();

  private:
    platform::gtk::GObjectRef<GtkWindow> window_;
    std::unique_ptr<platform::gtk::HostingWidget> hosting_;
    std::shared_ptr<platform::view::SheetPresenter> sheets_;
    std::function<void()> closed_;
    platform::gtk::SignalConnection closeRequest_;
};

}  // namespace tavit::app::window
