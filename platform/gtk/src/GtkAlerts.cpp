/*
 * Shows alerts as modal GTK windows and hands the index of the chosen button, or no value, to the
 * completion that came with the alert. begin_sheet builds and presents the window through show,
 * then keeps a slot that GTK sets to null when the window goes. The state of an alert hangs on its
 * window as object data, where the signal handlers find it. A button, Escape, a close request or
 * the loss of the parent can end an alert, and the ended flag lets just the first of them answer.
 */
#include "tavit/gtk/GtkAlerts.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/view/Window.h"

namespace tavit::platform::gtk {

namespace {

// What a shown alert needs until it ends: its window, its answer's listener and its buttons in order.
struct ShownAlert {
    GtkWindow* window = nullptr;
    view::AlertSheets::Completion completion;
    // Borrowed pointers: the widgets belong to the window's tree. A button's position here equals
    // the answer it gives.
    std::vector<GtkWidget*> buttons;
    // Set before the window is destroyed, because the destroy handler reads it to tell an answered
    // alert from one that went with its parent.
    bool ended = false;

    // Heard once: the window goes first, so that the listener may show the next alert at once.
    void end(std::optional<std::size_t> answer) {
        if (ended) {
            return;
        }
        ended = true;
        // Destroying the window can free this object along with it, so the listener moves to a
        // local first and no member is read after the destroy call.
        auto done = std::move(completion);
        gtk_window_destroy(window);
        if (done) {
            done(answer);
        }
    }
};

// Gives null for a window without alert state, so the handlers test the result before they use it.
ShownAlert* shown_of(GtkWindow* window) {
    return static_cast<ShownAlert*>(g_object_get_data(G_OBJECT(window), "tavit-alert"));
}

GtkWidget* label(const std::string& text, bool bold) {
    GtkWidget* made = gtk_label_new(nullptr);
    if (bold) {
        // Ampersands and angle brackets in the text are escaped, so they show as typed instead of
        // being parsed as markup. The plain branch needs no escaping, as it sets text that GTK
        // does not parse.
        const StringPtr markup(g_markup_printf_escaped("<b>%s</b>", text.c_str()));
        gtk_label_set_markup(GTK_LABEL(made), markup.get());
    } else {
        gtk_label_set_text(GTK_LABEL(made), text.c_str());
    }
    gtk_label_set_wrap(GTK_LABEL(made), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(made), 50);
    gtk_label_set_xalign(GTK_LABEL(made), 0);
    return made;
}

}  // namespace

// Closes the alerts that are still open without telling their listeners; a null slot means that
// the window has already gone.
GtkAlerts::~GtkAlerts() {
    for (const auto& slot : shown_) {
        if (*slot == nullptr) {
            continue;
        }
        // The slot is about to be freed, and a window that someone else still references would
        // later write null through its address.
        g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot.get()));
        if (ShownAlert* alertShown = shown_of(*slot)) {
            // Dropped before end runs, so that closing the window here calls nobody.
            alertShown->completion = nullptr;
            alertShown->end(std::nullopt);
        }
    }
}

void GtkAlerts::begin_sheet(const view::Alert& alert, const view::Window& window, Completion completion) {
    GtkWindow* parent = window.native ? GTK_WINDOW(window.native.get()) : nullptr;
    // Slots of windows that have gone were set to null by GTK; removing them here keeps the list
    // from growing with each alert.
    std::erase_if(shown_, [](const std::unique_ptr<GtkWindow*>& slot) { return *slot == nullptr; });
    auto slot = std::make_unique<GtkWindow*>(show(alert, parent, std::move(completion)));
    // GTK keeps the address of the pointer, which is why it sits in its own allocation: the vector
    // may move its elements as it grows, but the address stays the same.
    g_object_add_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot.get()));
    shown_.push_back(std::move(slot));
}

// Builds the whole window, connects its handlers and presents it last. The returned pointer is
// borrowed, and the caller has to watch for the window's end.
GtkWindow* GtkAlerts::show(const view::Alert& alert, GtkWindow* parent, Completion completion) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_widget_set_name(GTK_WIDGET(window), kAlertWindowName);
    gtk_window_set_title(window, alert.messageText.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_modal(window, TRUE);
    // With a parent the alert stays above it and is destroyed with it; without one it is a modal
    // window on its own.
    if (parent != nullptr) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_set_destroy_with_parent(window, TRUE);
    }
    auto owned = std::make_unique<ShownAlert>(ShownAlert{window, std::move(completion), {}, false});
    // The raw pointer stays usable for the button handlers because ownership passes to the window,
    // which also contains the buttons.
    ShownAlert* shown = owned.get();
    // Freed with the window, whichever way it goes.
    attach(window, "tavit-alert", std::move(owned));

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    for (auto margin : {&gtk_widget_set_margin_top, &gtk_widget_set_margin_bottom,
                        &gtk_widget_set_margin_start, &gtk_widget_set_margin_end}) {
        margin(content, 20);
    }
    GtkWidget* icon = gtk_image_new_from_icon_name(
        alert.style == view::Alert::Style::warning ? "dialog-warning" : "dialog-information");
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(content), icon);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_append(GTK_BOX(texts), label(alert.messageText, true));
    if (!alert.informativeText.empty()) {
        gtk_box_append(GTK_BOX(texts), label(alert.informativeText, false));
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_margin_top(row, 12);
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        GtkWidget* button = gtk_button_new_with_label(alert.buttons[index].c_str());
        // The index travels inside the pointer value itself. Index 0 is stored as null and reads
        // back as 0, so the first button needs no special case.
        g_object_set_data(G_OBJECT(button), "tavit-alert-answer", GSIZE_TO_POINTER(index));
        // The button lives inside the window, which holds what it ends.
        SignalConnection::connect_for_instance_life(
            button, "clicked", G_CALLBACK(+[](GtkButton* pressed, gpointer data) {
                const std::size_t answer =
                    GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(pressed), "tavit-alert-answer"));
                HandedData<ShownAlert>::of(data).end(answer);
            }),
            shown);
        shown->buttons.push_back(button);
        // The first button sits at the trailing end.
        gtk_box_prepend(GTK_BOX(row), button);
    }
    gtk_box_append(GTK_BOX(texts), row);
    gtk_box_append(GTK_BOX(content), texts);
    gtk_window_set_child(window, content);

    // Enter and the initial focus go to the first button, answer 0. An alert without buttons skips
    // this and can end only with no value.
    if (!shown->buttons.empty()) {
        gtk_widget_add_css_class(shown->buttons.front(), "suggested-action");
        gtk_window_set_default_widget(window, shown->buttons.front());
        gtk_widget_grab_focus(shown->buttons.front());
    }
    // Escape stands for the second button, answer 1, however many follow it. With fewer than two
    // buttons there is no such answer, so no shortcut is added.
    if (shown->buttons.size() >= 2) {
        GtkEventController* keys = gtk_shortcut_controller_new();
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(keys),
            gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                             gtk_callback_action_new(
                                 +[](GtkWidget* alertWindow, GVariant*, gpointer) -> gboolean {
                                     if (ShownAlert* alertShown = shown_of(GTK_WINDOW(alertWindow))) {
                                         alertShown->end(1);
                                     }
                                     return TRUE;
                                 },
                                 nullptr, nullptr)));
        gtk_widget_add_controller(GTK_WIDGET(window), keys);
    }
    // Closed by the window manager: no button ended it.
    SignalConnection::connect_for_instance_life(window, "close-request",
                                                G_CALLBACK(+[](GtkWindow* closed, gpointer) -> gboolean {
                                                    if (ShownAlert* alertShown = shown_of(closed)) {
                                                        alertShown->end(std::nullopt);
                                                    }
                                                    // TRUE stops GTK's default handling, which would
                                                    // destroy the window; end has already done that.
                                                    return TRUE;
                                                }),
                                                nullptr);
    // Gone with its parent.
    SignalConnection::connect_for_instance_life(window, "destroy",
                                                G_CALLBACK(+[](GtkWidget* destroyed, gpointer) {
                                                    ShownAlert* alertShown = shown_of(GTK_WINDOW(destroyed));
                                                    // When end started the destruction, the flag is
                                                    // already set and nothing more is reported.
                                                    // Otherwise the window is going by itself, so this
                                                    // handler marks the end and reports no value without
                                                    // calling end, which would destroy the window again.
                                                    if (alertShown != nullptr && !alertShown->ended) {
                                                        alertShown->ended = true;
                                                        if (auto done = std::move(alertShown->completion)) {
                                                            done(std::nullopt);
                                                        }
                                                    }
                                                }),
                                                nullptr);
    gtk_window_present(window);
    return window;
}

}  // namespace tavit::platform::gtk
