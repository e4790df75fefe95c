#include "tavit/gtk/GtkSheetPresenter.h"

#include <gtk/gtk.h>

#include <utility>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::platform::gtk {

struct GtkSheetPresenter::Shown {
    GtkWindow* window = nullptr;
    std::shared_ptr<view::View> content;
    std::unique_ptr<HostingWidget> hosting;
    std::function<void()> on_dismissed;
    SignalConnection close_request;
    SignalConnection destroy;
};

GtkSheetPresenter::GtkSheetPresenter(GtkWindow* parent) : parent_(parent) {
    if (parent_ != nullptr) {
        g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
    }
}

GtkSheetPresenter::~GtkSheetPresenter() {
    // Nobody is left to hear of it: the sheet just goes.
    if (shown_) {
        shown_->on_dismissed = nullptr;
    }
    end(true);
    if (parent_ != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
    }
}

void GtkSheetPresenter::present(std::shared_ptr<view::View> content, std::function<void()> on_dismissed) {
    dismiss();
    auto shown = std::make_unique<Shown>();
    shown->content = std::move(content);
    shown->on_dismissed = std::move(on_dismissed);
    shown->window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_decorated(shown->window, FALSE);
    gtk_window_set_resizable(shown->window, FALSE);
    gtk_window_set_modal(shown->window, TRUE);
    if (parent_ != nullptr) {
        gtk_window_set_transient_for(shown->window, parent_);
        gtk_window_set_destroy_with_parent(shown->window, TRUE);
    }
    shown->hosting = std::make_unique<HostingWidget>([content = shown->content] { return content; });
    gtk_window_set_child(shown->window, shown->hosting->widget());
    // Closed by the platform (a window manager's close, Escape): the same end as the content's dismiss.
    shown->close_request = SignalConnection::connect(shown->window, "close-request",
                                                     G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                                                         static_cast<GtkSheetPresenter*>(self)->dismiss();
                                                         return TRUE;
                                                     }),
                                                     this);
    // Escape closes it as the platform's close does, wherever the focus is inside it.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                         gtk_named_action_new("window.close")));
    // The window owns its controller.
    gtk_widget_add_controller(GTK_WIDGET(shown->window), keys);
    // Gone with its parent: GTK destroys the window itself.
    shown->destroy = SignalConnection::connect(
        shown->window, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkSheetPresenter*>(self)->end(false); }),
        this);
    GtkWindow* window = shown->window;
    shown_ = std::move(shown);
    gtk_window_present(window);
}

void GtkSheetPresenter::dismiss() {
    end(true);
}

void GtkSheetPresenter::end(bool destroy) {
    if (!shown_) {
        return;
    }
    std::unique_ptr<Shown> shown = std::move(shown_);
    // Before the window can go.
    shown->close_request.disconnect();
    shown->destroy.disconnect();
    // The hosting keeps its own widget; the window lets go of it before either goes.
    remove_from_parent(shown->hosting->widget());
    if (destroy) {
        gtk_window_destroy(shown->window);
    }
    shown->hosting.reset();
    // Heard last, with the sheet gone, so that the listener may present the next one.
    if (auto done = std::move(shown->on_dismissed)) {
        done();
    }
}

std::shared_ptr<view::View> GtkSheetPresenter::presented() const {
    return shown_ ? shown_->content : nullptr;
}

GtkWindow* GtkSheetPresenter::sheet_window() const {
    return shown_ ? shown_->window : nullptr;
}

}  // namespace tavit::platform::gtk
