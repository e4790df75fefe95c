/*
 * Shows the updater's questions, messages and installation progress as GTK windows and turns
 * button presses into coroutine results. askPermission(), showUpdateFound() and showMessage() each
 * build a body, pass it to State::ask() with button labels and a callback, then wait on a OneShot
 * that the callback resumes. A press, a close request, a newer question, the parent's destruction
 * and the end of State all lead to that callback, which is taken out of State before it runs, so
 * it runs once. The progress window is kept apart from the question, so both can be open together.
 */
#include "tavit/app/updateui/GtkUpdaterWindows.h"

#include <gtk/gtk.h>

#include <functional>
#include <utility>
#include <vector>

#include "tavit/async/OneShot.h"
#include "tavit/gtk/GObjectOwners.h"

namespace tavit::app::updateui {

using platform::gtk::SignalConnection;
using platform::gtk::SourceId;

using update::UpdateChoice;
using update::UpdatePhase;

namespace {

std::string phaseText(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::downloading:
            return "Downloading update…";
        case UpdatePhase::installing:
            return "Installing update…";
        // Leaves the switch for the final return, so the function also has a result for a value
        // outside the enumerators.
        case UpdatePhase::relaunching:
            break;
    }
    return "Relaunching…";
}

GtkWidget* label(const std::string& text, const char* cssClass = nullptr) {
    GtkWidget* widget = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    // Wrapping needs a width to wrap at: without this limit a long text would ask for a very wide
    // window.
    gtk_label_set_max_width_chars(GTK_LABEL(widget), 60);
    if (cssClass)
        gtk_widget_add_css_class(widget, cssClass);
    return widget;
}

}  // namespace

// A shown question: its window, its buttons by label and what each answers.
struct GtkUpdaterWindows::State : std::enable_shared_from_this<State> {
    // GObject sets this to null when the parent goes, writing through the field's address, so
    // State must stay at one place in memory while the weak pointer is registered.
    GtkWindow* parent = nullptr;
    GtkWindow* question = nullptr;
    // The question window's own handlers, disconnected before it goes.
    std::vector<SignalConnection> questionSignals;
    // In the order of the labels given to ask(), so a button's position here is also its answer.
    std::vector<std::pair<std::string, GtkWidget*>> buttons;
    // Answers the shown question with the index of a button; -1 for the window closed.
    std::function<void(int)> answer;
    GtkWindow* progress = nullptr;
    SignalConnection progressDestroy;
    // Both widgets belong to the progress window and are valid only while it exists;
    // forgetProgress() clears them.
    GtkWidget* progressLabel = nullptr;
    GtkWidget* progressBar = nullptr;
    SourceId pulse;

    ~State() {
        // A parent already gone has cleared both the field and its registration. One still alive
        // would later write into freed memory if the registration stayed.
        if (parent)
            g_object_remove_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
        endQuestion(-1);
        endProgress();
    }

    GtkWindow* makeWindow(const std::string& title) {
        GtkWindow* window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(window, title.c_str());
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_modal(window, TRUE);
        if (parent)
            gtk_window_set_transient_for(window, parent);
        // This is why both windows have a "destroy" handler: the parent can take them down without
        // endQuestion() or endProgress() being called.
        gtk_window_set_destroy_with_parent(window, TRUE);
        return window;
    }

    // A window GTK destroyed with its parent: nothing of it may be touched again.
    static void questionDestroyed(GtkWidget*, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->question = nullptr;
        state->questionSignals.clear();
        state->buttons.clear();
        // Counts as closing the window; without it the coroutine that asked would go on waiting.
        if (auto answered = std::exchange(state->answer, nullptr))
            answered(-1);
    }

    static void progressDestroyed(GtkWidget*, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->progress = nullptr;
        state->progressDestroy.disconnect();
        state->forgetProgress();
    }

    void forgetProgress() {
        // The timeout holds a bare pointer to the bar, so it has to stop before the bar is freed.
        pulse.remove();
        progressLabel = nullptr;
        progressBar = nullptr;
    }

    // Shows a question with `body` above a row of buttons, the last the default.
    void ask(const std::string& title, GtkWidget* body, const std::vector<std::string>& labels,
             std::function<void(int)> answered) {
        // Only one question is shown at a time: an earlier one still open is answered as if closed
        // before its fields are reused.
        endQuestion(-1);
        question = makeWindow(title);
        answer = std::move(answered);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_widget_set_margin_top(box, 20);
        gtk_widget_set_margin_bottom(box, 20);
        gtk_widget_set_margin_start(box, 20);
        gtk_widget_set_margin_end(box, 20);
        gtk_box_append(GTK_BOX(box), body);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_halign(row, GTK_ALIGN_END);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            GtkWidget* button = gtk_button_new_with_label(labels[i].c_str());
            // The index travels inside the pointer itself, with nothing allocated; index 0 is
            // stored as null and reads back as 0.
            g_object_set_data(G_OBJECT(button), "tavit-answer", GINT_TO_POINTER(static_cast<int>(i)));
            // The button lives inside the question, which goes before this state does.
            SignalConnection::connect_for_instance_life(
                button, "clicked", G_CALLBACK(+[](GtkButton* pressed, gpointer data) {
                    auto* self = static_cast<State*>(data);
                    // The index is read before endQuestion() runs, which destroys the window
                    // holding the pressed button.
                    self->endQuestion(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pressed), "tavit-answer")));
                }),
                this);
            if (i + 1 == labels.size())
                gtk_widget_add_css_class(button, "suggested-action");
            gtk_box_append(GTK_BOX(row), button);
            buttons.emplace_back(labels[i], button);
        }
        gtk_box_append(GTK_BOX(box), row);
        gtk_window_set_child(question, box);
        if (!buttons.empty())
            gtk_window_set_default_widget(question, buttons.back().second);
        questionSignals.push_back(SignalConnection::connect(
            question, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                static_cast<State*>(data)->endQuestion(-1);
                // TRUE keeps GTK's default handler from destroying the window, which endQuestion()
                // has already done.
                return TRUE;
            }),
            this));
        questionSignals.push_back(
            SignalConnection::connect(question, "destroy", G_CALLBACK(questionDestroyed), this));
        gtk_window_present(question);
    }

    // Takes the question away and answers it once.
    void endQuestion(int index) {
        if (!question)
            return;
        // Emptying the field first makes a nested call return at the check above.
        GtkWindow* window = std::exchange(question, nullptr);
        buttons.clear();
        // Must come before the destruction. Otherwise questionDestroyed() would run inside
        // gtk_window_destroy() and use up the callback with -1, so a press on "Install" (index 2)
        // would arrive as "Later".
        questionSignals.clear();
        gtk_window_destroy(window);
        // Called last, with the old question fully cleared, so the callback may lead to a new
        // question without its fields being wiped afterwards.
        if (auto answered = std::exchange(answer, nullptr))
            answered(index);
    }

    void endProgress() {
        forgetProgress();
        if (GtkWindow* window = std::exchange(progress, nullptr)) {
            // The fields are already reset here, so progressDestroyed() has nothing left to do for
            // this window.
            progressDestroy.disconnect();
            gtk_window_destroy(window);
        }
    }
};

GtkUpdaterWindows::GtkUpdaterWindows(GtkWindow* parent) : state_(std::make_shared<State>()) {
    state_->parent = parent;
    if (parent)
        g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&state_->parent));
}

GtkUpdaterWindows::~GtkUpdaterWindows() = default;

platform::async::Task<bool> GtkUpdaterWindows::askPermission() {
    platform::async::OneShot<bool> answered;
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_append(GTK_BOX(body), label("Check for updates automatically?", "title-4"));
    gtk_box_append(GTK_BOX(body), label("Should Tavit automatically check for updates? You can always check for "
                                        "updates manually from the Tavit menu."));
    // Only index 1 gives true; "Don’t Check" (0) and a closed window (-1) both give false.
    state_->ask("Tavit", body, {"Don’t Check", "Check Automatically"},
                [answered](int index) mutable { answered.resume(index == 1); });
    const bool allowed = co_await answered;
    co_return allowed;
}

platform::async::Task<UpdateChoice> GtkUpdaterWindows::showUpdateFound(update::UpdateOffer offer) {
    platform::async::OneShot<UpdateChoice> answered;
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_append(GTK_BOX(body), label("A new version of " + offer.appName + " is available!", "title-4"));
    // With name Tavit, display version 1.2, version 120 and current version 1.1, the label reads
    // "Tavit 1.2 (120) is now available — you have 1.1. Would you like to install it now?"
    std::string text = offer.appName + " " + offer.displayVersion + " (" + offer.version + ") is now available";
    if (!offer.currentDisplayVersion.empty())
        text += " — you have " + offer.currentDisplayVersion;
    gtk_box_append(GTK_BOX(body), label(text + ". Would you like to install it now?"));
    if (!offer.releaseNotes.empty()) {
        gtk_box_append(GTK_BOX(body), label("Release Notes:", "heading"));
        GtkWidget* notes = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(notes), FALSE);
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(notes), FALSE);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(notes), GTK_WRAP_WORD_CHAR);
        // The length is in bytes, as GTK expects, not in characters.
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(notes)), offer.releaseNotes.c_str(),
                                 static_cast<int>(offer.releaseNotes.size()));
        GtkWidget* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), notes);
        // Long notes scroll inside this area instead of making the window, which the user cannot
        // resize, taller.
        gtk_widget_set_size_request(scroller, 460, 180);
        gtk_box_append(GTK_BOX(body), scroller);
    }
    state_->ask("Software Update", body, {"Skip this version", "Later", "Install"},
                [answered](int index) mutable {
                    // Index 2 installs and 0 skips; 1 and the -1 of a closed window both mean
                    // later.
                    answered.resume(index == 2 ? UpdateChoice::install
                                               : index == 0 ? UpdateChoice::skip : UpdateChoice::later);
                });
    const UpdateChoice choice = co_await answered;
    co_return choice;
}

void GtkUpdaterWindows::showProgress(UpdatePhase phase) {
    State& state = *state_;
    // The window is built on the first call only; later phases reuse it and just change the label,
    // so the bar keeps moving without a restart.
    if (!state.progress) {
        state.progress = state.makeWindow("Updating Tavit");
        // Refuses only the user's request to close: gtk_window_destroy() sends no "close-request",
        // so closeProgress() still works.
        SignalConnection::connect_for_instance_life(
            state.progress, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean {
                return TRUE;  // an installation is not interrupted halfway
            }),
            nullptr);
        // The handler gets a bare State pointer; endProgress(), which ~State() also calls,
        // disconnects it before that pointer can go stale.
        state.progressDestroy = SignalConnection::connect(state.progress, "destroy",
                                                          G_CALLBACK(State::progressDestroyed), &state);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_widget_set_margin_top(box, 20);
        gtk_widget_set_margin_bottom(box, 20);
        gtk_widget_set_margin_start(box, 20);
        gtk_widget_set_margin_end(box, 20);
        gtk_widget_set_size_request(box, 360, -1);
        state.progressLabel = label("");
        state.progressBar = gtk_progress_bar_new();
        gtk_box_append(GTK_BOX(box), state.progressLabel);
        gtk_box_append(GTK_BOX(box), state.progressBar);
        gtk_window_set_child(state.progress, box);
        // Moves the bar every 100 ms to show activity, since a phase carries no percentage.
        state.pulse = SourceId(g_timeout_add(
            100,
            +[](gpointer bar) -> gboolean {
                gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
                return G_SOURCE_CONTINUE;
            },
            state.progressBar));
        gtk_window_present(state.progress);
    }
    gtk_label_set_text(GTK_LABEL(state.progressLabel), phaseText(phase).c_str());
}

void GtkUpdaterWindows::closeProgress() {
    state_->endProgress();
}

platform::async::Task<void> GtkUpdaterWindows::showMessage(std::string title, std::string text) {
    platform::async::OneShot<void> answered;
    GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_append(GTK_BOX(body), label(title, "title-4"));
    gtk_box_append(GTK_BOX(body), label(text));
    // The index is ignored, so pressing "OK" and closing the window both count as acknowledged.
    state_->ask("Tavit", body, {"OK"}, [answered](int) mutable { answered.resume(); });
    co_await answered;
}

GtkWindow* GtkUpdaterWindows::questionWindow() const {
    return state_->question;
}

GtkWindow* GtkUpdaterWindows::progressWindow() const {
    return state_->progress;
}

bool GtkUpdaterWindows::press(const std::string& text) {
    for (const auto& [buttonLabel, button] : state_->buttons) {
        if (buttonLabel == text) {
            // The press ends the question and clears the list being looped over, so the loop must
            // be left at once without touching buttonLabel or button again.
            g_signal_emit_by_name(button, "clicked");
            return true;
        }
    }
    return false;
}

}  // namespace tavit::app::updateui
