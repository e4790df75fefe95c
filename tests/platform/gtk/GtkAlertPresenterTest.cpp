/*
 * Drives the alert presenter with real GTK windows, both for an alert that is begun and left to
 * answer later and for run_modal, which waits in a nested loop. The helpers find the alert among
 * the toplevels by its widget name and click a button by its title, so the tests work on what is
 * on screen. Answers are indexes into the buttons of question(), with "Yes" as 0 and "No" as 1,
 * and nullopt stands for an alert that ended without a button.
 */
#include "tavit/gtk/GtkAlertPresenter.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DisplayTest.h"
#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk {
namespace {

// The alert window on screen, or null.
GtkWindow* shown_alert() {
    GtkWindow* found = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // g_list_model_get_item returns a new reference, which the owner drops at the end of each
        // turn. The pointer handed back is therefore borrowed, and holds as long as GTK keeps the
        // toplevel, which is until it is destroyed.
        const auto window = GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (std::strcmp(gtk_widget_get_name(GTK_WIDGET(window.get())), GtkAlertPresenter::kWindowName) == 0 &&
            gtk_widget_get_visible(GTK_WIDGET(window.get()))) {
            // The search goes on after a match, so with several alerts shown the last one in the
            // list wins.
            found = window.get();
        }
    }
    return found;
}

// Visits the widget before its children and the children in order, so matches come out in tree
// order. It appends to `found` without clearing it.
void collect(GtkWidget* widget, const char* name, std::vector<GtkWidget*>& found) {
    if (std::strcmp(gtk_widget_get_name(widget), name) == 0) {
        found.push_back(widget);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        collect(child, name, found);
    }
}

std::vector<std::string> button_titles(GtkWindow* alert) {
    std::vector<GtkWidget*> buttons;
    collect(GTK_WIDGET(alert), GtkAlertPresenter::kButtonName, buttons);
    std::vector<std::string> titles;
    for (GtkWidget* button : buttons) {
        titles.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    }
    return titles;
}

void press(GtkWindow* alert, const std::string& title) {
    std::vector<GtkWidget*> buttons;
    collect(GTK_WIDGET(alert), GtkAlertPresenter::kButtonName, buttons);
    for (GtkWidget* button : buttons) {
        if (title == gtk_button_get_label(GTK_BUTTON(button))) {
            g_signal_emit_by_name(button, "clicked");
            // Leaves at once, because the click may have destroyed the alert and with it the
            // widgets still listed in `buttons`.
            return;
        }
    }
    // Marks the test as failed but does not end it; the caller carries on.
    ADD_FAILURE() << "no button " << title;
}

view::Alert question() {
    return {"Keep the poll active?",
            "Would you like to keep the poll active so that participants can continue to vote?",
            {"Yes", "No"}};
}

TEST(GtkAlertPresenter, BegunAlertAnswersWithThePressedButtonOrNoneWhenClosed) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* parent = GTK_WINDOW(gtk_window_new());
    gtk_window_present(parent);

    std::vector<std::optional<std::size_t>> answers;
    GtkAlertPresenter::begin(question(), parent, [&](auto answer) { answers.push_back(answer); });
    GtkWindow* alert = shown_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(alert), parent);
    EXPECT_TRUE(gtk_window_get_modal(alert));
    EXPECT_EQ(button_titles(alert), (std::vector<std::string>{"Yes", "No"}));
    press(alert, "No");
    // No main loop runs between the click and this check, so the alert has to be gone by the time
    // the click returns.
    EXPECT_EQ(shown_alert(), nullptr);

    // Closed by the window manager: no button.
    GtkAlertPresenter::begin(question(), nullptr, [&](auto answer) { answers.push_back(answer); });
    ASSERT_NE(shown_alert(), nullptr);
    gtk_window_close(shown_alert());

    // Gone with its parent.
    GtkAlertPresenter::begin(question(), parent, [&](auto answer) { answers.push_back(answer); });
    gtk_window_destroy(parent);
    EXPECT_EQ(shown_alert(), nullptr);
    // One answer for each alert, in order: "No" is index 1, then the closed one, then the one lost
    // with its parent.
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{1, std::nullopt, std::nullopt}));
}

TEST(GtkAlertPresenter, RunModalWaitsForTheAnswerOverTheParentItNames) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* parent = GTK_WINDOW(gtk_window_new());
    gtk_window_present(parent);
    GtkAlertPresenter presenter([parent] { return parent; });

    struct Script {
        std::string title;
        GtkWindow* parent = nullptr;
        GtkWindow* seenParent = nullptr;
    } script{"Yes", parent};
    // The answer comes from the nested loop, as a person's click would.
    const auto answer_later = [](gpointer data) -> gboolean {
        auto* run = static_cast<Script*>(data);
        GtkWindow* alert = shown_alert();
        if (alert == nullptr) {
            // The timer may fire before the alert is shown. Continuing keeps it, and it looks
            // again 20 ms later.
            return G_SOURCE_CONTINUE;
        }
        // Read before the click, as the alert may be gone afterwards.
        run->seenParent = gtk_window_get_transient_for(alert);
        press(alert, run->title);
        return G_SOURCE_REMOVE;
    };
    // Has to be scheduled first: run_modal does not return until an answer comes, so nothing after
    // it could give one.
    g_timeout_add(20, answer_later, &script);
    EXPECT_EQ(presenter.run_modal(question()), std::optional<std::size_t>(0));
    EXPECT_EQ(script.seenParent, parent);

    script.title = "No";
    g_timeout_add(20, answer_later, &script);
    EXPECT_EQ(presenter.run_modal(question()), std::optional<std::size_t>(1));
    gtk_window_destroy(parent);
}

}  // namespace
}  // namespace tavit::platform::gtk
