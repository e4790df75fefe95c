/*
 * Shows an alert as a modal GTK window and reports which button ended it. begin builds the window,
 * ties a Shown to it and returns without waiting; a click stores the button's index and destroys
 * the window, whose destroy handler passes the answer to the completion. A close without a click
 * takes the same path and reports no answer. run_modal wraps begin in a nested main loop and waits
 * for that completion.
 */
#include "tavit/gtk/GtkAlertPresenter.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk {

namespace {

// The state of one shown alert, owned by its window.
struct Shown {
    GtkAlertPresenter::Completion completion;
    // The button's position in the row, counted from 0.
    std::optional<std::size_t> answer;
    bool answered = false;
};

constexpr const char* kShownKey = "tavit-alert";
constexpr const char* kIndexKey = "tavit-alert-button";

// Null once on_destroy has cleared the entry, so callers have to check.
Shown* shown_of(GtkWidget* window) {
    return static_cast<Shown*>(g_object_get_data(G_OBJECT(window), kShownKey));
}

void on_button_clicked(GtkButton* button, gpointer window) {
    Shown* shown = shown_of(GTK_WIDGET(window));
    if (shown != nullptr && !shown->answered) {
        shown->answered = true;
        // Index 0 is stored as a null pointer and reads back as 0, so the first button needs no
        // special case.
        shown->answer =
            static_cast<std::size_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), kIndexKey)));
    }
    // Destroying the window runs on_destroy, so the answer has to be stored before this.
    gtk_window_destroy(GTK_WINDOW(window));
}

// The window is going (a button, a close, its parent): the completion hears the answer once.
void on_destroy(GtkWidget* window, gpointer) {
    Shown* shown = shown_of(window);
    if (shown == nullptr) {
        return;
    }
    // Moved out first, because clearing the entry below frees the Shown. With the entry gone, a
    // second destroy signal finds nothing and the completion cannot run twice.
    GtkAlertPresenter::Completion completion = std::move(shown->completion);
    const std::optional<std::size_t> answer = shown->answered ? shown->answer : std::nullopt;
    g_object_set_data(G_OBJECT(window), kShownKey, nullptr);
    if (completion) {
        completion(answer);
    }
}

GtkWidget* wrapped_label(const std::string& text, bool bold) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (bold) {
        PangoAttrList* attributes = pango_attr_list_new();
        // The attribute has no range set, so it covers the whole text. The list takes it over, and
        // the label keeps its own reference to the list.
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(label), attributes);
        pango_attr_list_unref(attributes);
    }
    return label;
}

}  // namespace

GtkAlertPresenter::GtkAlertPresenter(Parent parent) : parent_(std::move(parent)) {}

// A null parent is allowed: the alert then stands alone.
void GtkAlertPresenter::begin(const view::Alert& alert, GtkWindow* parent, Completion completion) {
    GtkWidget* window = gtk_window_new();
    gtk_widget_set_name(window, kWindowName);
    gtk_window_set_title(GTK_WINDOW(window), alert.messageText.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window), parent);
        // Closing the parent ends the alert too, which the completion hears as no answer.
        gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    }
    auto shown = std::make_unique<Shown>();
    shown->completion = std::move(completion);
    // Attached before the window is shown, so that the click and destroy handlers find it.
    attach(window, kShownKey, std::move(shown));
    SignalConnection::connect_for_instance_life(window, "destroy", G_CALLBACK(on_destroy), nullptr);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(column, 20);
    gtk_widget_set_margin_bottom(column, 16);
    gtk_widget_set_margin_start(column, 20);
    gtk_widget_set_margin_end(column, 20);
    gtk_box_append(GTK_BOX(column), wrapped_label(alert.messageText, true));
    if (!alert.informativeText.empty()) {
        gtk_box_append(GTK_BOX(column), wrapped_label(alert.informativeText, false));
    }
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    // With no button given, the alert still has one way out, as a platform alert has.
    const std::vector<std::string> titles =
        alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    // With the titles "Delete" and "Cancel", a click on "Cancel" answers 1. The stand-alone "OK"
    // answers 0 although alert.buttons is empty, so a caller must not look that index up there.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        GtkWidget* button = gtk_button_new_with_label(titles[i].c_str());
        gtk_widget_set_name(button, kButtonName);
        g_object_set_data(G_OBJECT(button), kIndexKey, GSIZE_TO_POINTER(i));
        // The button lives inside the window.
        SignalConnection::connect_for_instance_life(button, "clicked", G_CALLBACK(on_button_clicked), window);
        gtk_box_append(GTK_BOX(buttons), button);
        // The first title is the default button, the one Enter activates.
        if (i == 0) {
            gtk_window_set_default_widget(GTK_WINDOW(window), button);
            gtk_widget_add_css_class(button, "suggested-action");
        }
    }
    gtk_box_append(GTK_BOX(column), buttons);
    gtk_window_set_child(GTK_WINDOW(window), column);
    gtk_window_present(GTK_WINDOW(window));
}

std::optional<std::size_t> GtkAlertPresenter::run_modal(const view::Alert& alert) {
    // The loop runs the default context, so timers, redraws and other handlers of the program go
    // on while the caller waits.
    const MainLoopPtr owned_loop(g_main_loop_new(nullptr, FALSE));
    GMainLoop* loop = owned_loop.get();
    // Shared with the completion, which writes the answer here from inside the loop.
    auto outcome = std::make_shared<std::optional<std::size_t>>();
    auto done = std::make_shared<bool>(false);
    begin(alert, parent_ ? parent_() : nullptr, [loop, outcome, done](std::optional<std::size_t> answer) {
        *outcome = answer;
        *done = true;
        g_main_loop_quit(loop);
    });
    // A quit before the loop runs would be lost and the wait would never end, so an alert already
    // over skips the loop.
    if (!*done) {
        g_main_loop_run(loop);
    }
    return *outcome;
}

}  // namespace tavit::platform::gtk
