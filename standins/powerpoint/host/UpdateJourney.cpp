// The update journey: a second deck, the add-in's update bar, "Update Now", the confirmation and the quit
// request; and, started again, the reopened deck.
#include "Host.h"

namespace powerpoint_host {

// The add-in's update check finds the update the service stand-in offers, stages it and shows its bar in
// the document window, right under the ribbon (the stack view's second view).
void Session::OpenSecondDeck() {
    std::printf("\n== Open %s in a second document window\n", kSecondDeckPath);
    application_->RegisterFile(kSecondDeckPath, [](ppt::Presentation& presentation) {
        presentation.slides().Append()->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, "Budget");
    });
    if (display_) {
        secondDocumentWindow_ =
            ppt::MakeDocumentWindow(std::filesystem::path(kSecondDeckPath).stem().string());
        gtk_window_present(secondDocumentWindow_.get());
        TurnMainLoop();
    }
    // The first deck stays the one the session follows.
    const uint64_t firstDeckId = deckId_;
    secondDeck_ = application_->Open(kSecondDeckPath);
    deckId_ = firstDeckId;
    check_(secondDeck_ != nullptr, "PowerPoint opened the second deck");
}

void Session::AwaitUpdateBar(const std::string& screenshot) {
    std::printf("\n== The add-in offers its update in the document window\n");
    if (!check_(display_, "PowerPoint shows its document window"))
        return;
    GtkWidget* content = gtk_window_get_child(documentWindow_.get());
    GtkWidget* bar = nullptr;
    const bool shown = TurnMainLoopUntil(
        [&] { return (bar = FindNamed(content, "TavitAddin_MessageBar_UpdateAvailable")) != nullptr; }, 120);
    if (!check_(shown, "the update bar is in the document window"))
        return;
    GtkWidget* first = gtk_widget_get_first_child(content);
    check_(gtk_widget_get_parent(bar) == content && gtk_widget_get_next_sibling(first) == bar,
           "the bar is the stack view's second view, under the ribbon");
    check_(FindButton(bar, "Update Now") && FindButton(bar, "Later"),
           "the bar offers \"Update Now\" and \"Later\"");
    if (secondDocumentWindow_) {
        GtkWidget* second = gtk_window_get_child(secondDocumentWindow_.get());
        GtkWidget* secondBar = nullptr;
        TurnMainLoopUntil(
            [&] {
                return (secondBar = FindNamed(second, "TavitAddin_MessageBar_UpdateAvailable")) != nullptr;
            },
            30);
        check_(secondBar && gtk_widget_get_next_sibling(gtk_widget_get_first_child(second)) == secondBar &&
                   FindButton(secondBar, "Update Now"),
               "the second document window shows the update bar too, under its ribbon");
    }
    // Drawn before it is saved.
    check_(TurnMainLoopUntil([&] { return gtk_widget_get_height(bar) > 0; }, 10), "the bar was drawn");
    const gint64 settle = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    TurnMainLoopUntil([&] { return g_get_monotonic_time() >= settle; }, 2);
    std::printf("  the bar is %d points high\n", gtk_widget_get_height(bar));
    if (!screenshot.empty()) {
        const bool saved = tavit::platform::gtk::save_png(GTK_WIDGET(documentWindow_.get()), screenshot);
        check_(saved, "the document window with the bar was saved to " + screenshot);
    }
}

void Session::PressUpdateNow() {
    std::printf("\n== Press \"Update Now\"\n");
    GtkWidget* bar = documentWindow_ ? FindNamed(GTK_WIDGET(documentWindow_.get()),
                                                 "TavitAddin_MessageBar_UpdateAvailable")
                                     : nullptr;
    GtkWidget* button = bar ? FindButton(bar, "Update Now") : nullptr;
    if (!check_(button != nullptr, "the bar's \"Update Now\" button is there"))
        return;
    // The press, as a person's click, makes its window the key window (the second deck's came up last).
    gtk_window_present(documentWindow_.get());
    if (!check_(TurnMainLoopUntil([&] { return gtk_window_is_active(documentWindow_.get()) != FALSE; }, 5),
                "the document window became the key window again"))
        return;
    g_signal_emit_by_name(button, "clicked");
}

// The add-in asks, in a sheet over the document window, whether PowerPoint may quit for the update.
void Session::AnswerConfirmation() {
    GtkWindow* alert = nullptr;
    const bool asked =
        documentWindow_ &&
        TurnMainLoopUntil([&] { return (alert = FindAlert(documentWindow_.get(), "Continue")); }, 30);
    if (!check_(asked, "a sheet over the document window asks to confirm the restart"))
        return;
    std::printf("  the sheet says: %s\n", AlertTexts(alert).c_str());
    check_(AlertTexts(alert) ==
               "Close This App to Update | Click Continue to quit \"Microsoft PowerPoint\", install the "
               "downloaded "
               "Tavit update, and reopen your presentations.",
           "the sheet names PowerPoint by its bundle's name");
    check_(FindButton(GTK_WIDGET(alert), "Cancel") != nullptr, "the sheet offers \"Cancel\" too");
    std::printf("  Continue\n");
    g_signal_emit_by_name(FindButton(GTK_WIDGET(alert), "Continue"), "clicked");
}

void Session::AwaitQuitRequest(const DesktopApplication& application) {
    const bool asked = TurnMainLoopUntil([&] { return application.quitRequested(); }, 30);
    check_(asked, "the add-in asked PowerPoint to quit, as the desktop asks an application");
}

// A PowerPoint that refuses to quit keeps running: the add-in says so in a sheet and its bar stays.
void Session::AwaitPreparationFailed() {
    GtkWindow* alert = nullptr;
    const bool shown =
        TurnMainLoopUntil([&] { return (alert = FindAlert(documentWindow_.get(), "OK")); }, 30);
    if (!check_(shown, "a sheet says the update could not be prepared"))
        return;
    std::printf("  the sheet says: %s\n", AlertTexts(alert).c_str());
    check_(
        AlertTexts(alert) ==
            "Unable to Prepare the Tavit Update | PowerPoint will remain open. Try the update again later.",
        "the sheet says PowerPoint stays open");
    g_signal_emit_by_name(FindButton(GTK_WIDGET(alert), "OK"), "clicked");
    TurnMainLoop();
    check_(FindNamed(GTK_WIDGET(documentWindow_.get()), "TavitAddin_MessageBar_UpdateAvailable") != nullptr,
           "the update bar stays in the document window");
    check_(deck_ != nullptr && application_->presentations().items().size() == (secondDeck_ ? 2u : 1u),
           "the decks are still open");
}

void Session::AwaitReopenedDeck() {
    std::printf("\n== The add-in reopens the presentation that was open before the restart\n");
    // The deck on disk belongs to an event, so that the relaunched add-in opens its sidebar for it.
    const std::string event = DeckEvent();
    application_->RegisterFile(kDeckPath, [event](ppt::Presentation& presentation) {
        for (const char* title : {"Quarterly Review", "Revenue by region", "Next steps"})
            presentation.slides().Append()->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, title);
        presentation.tags().Set("TAVIT_EVENT_UUID", event);
        presentation.tags().Set("TAVIT_EVENT_SECTION_UUID", kEventSectionUuid);
    });
    application_->RegisterFile(kSecondDeckPath, [](ppt::Presentation& presentation) {
        presentation.slides().Append()->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, "Budget");
    });
    const bool reopened = TurnMainLoopUntil(
        [&] {
            return application_->presentations().Find(kDeckPath) != nullptr &&
                   application_->presentations().Find(kSecondDeckPath) != nullptr;
        },
        60);
    secondDeck_ = application_->presentations().Find(kSecondDeckPath);
    if (check_(reopened, "the add-in reopened " + std::string(kDeckPath) + " and " + kSecondDeckPath)) {
        deck_ = application_->presentations().Find(kDeckPath);
        std::printf("  PowerPoint reopened %s\n", kDeckPath);
    }
}

}  // namespace powerpoint_host
