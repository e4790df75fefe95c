// The slide show: its events to the add-in, the keep-poll question, and the add-in's wall and control bar.
#include "Host.h"

namespace powerpoint_host {

// The add-in is called twice: the native call fills `result`, which is printed and kept, and the
// event call afterwards passes just the window and returns nothing that is checked.
void Session::OnSlideShowBegin(ppt::SlideShowWindow& window) {
    SlideShowBeginResult result{};
    const HRESULT hr = exports_.onSlideShowBegin(window.unknown(), &result);
    PrintCall("Bridge_OnSlideShowBeginNative", hr);
    const std::string fullName = TakeText(result.presentationFullName);
    const std::string caption = TakeText(result.windowCaption);
    std::printf("  show of \"%s\" from window \"%s\", %.0f x %.0f points, %s\n", fullName.c_str(),
                caption.c_str(), result.slideWidth, result.slideHeight,
                result.isFullScreen ? "full screen" : "in a window");
    // A failed call records 0 instead of whatever id the struct holds, so RunSlideShow's
    // comparison with `deckId_` doesn't rest on a result the add-in reported as failed.
    showBeginDeckId_ = hr == S_OK ? result.presentationId : 0;
    exports_.onSlideShowBeginEvent(window.unknown());
    std::printf("Bridge_OnSlideShowBegin(window)\n");
}

// Runs for the starting slide as well as for later moves: a show that starts on slide 2 and steps
// twice must leave three ids in `slidesShown_`.
void Session::OnSlideShowNextSlide(ppt::SlideShowWindow& window) {
    SlideShowNextSlideResult result{};
    const HRESULT hr = exports_.onSlideShowNextSlide(window.unknown(), &result);
    PrintCall("Bridge_OnSlideShowNextSlideNative", hr);
    // The string was allocated with malloc and belongs to the caller once the call returns.
    // `result` starts zeroed, so if the add-in wrote nothing this frees a null pointer, which does
    // nothing.
    std::free(result.presentationFullName);
    std::printf("  position %d: slide %d at index %d (last viewed index %d)\n", result.currentShowPosition,
                result.slideId, result.slideIndex, result.lastSlideViewedIndex);
    // A failed call adds no id, which leaves the list shorter than the expected one and makes the
    // order check in RunSlideShow fail.
    if (hr == S_OK)
        slidesShown_.push_back(result.slideId);
    exports_.onSlideShowNextSlideEvent(window.unknown());
}

// Takes the presentation, not the show's window as the other two handlers do. The id kept here is
// compared with the deck's after EndSlideShow returns.
void Session::OnSlideShowEnd(ppt::Presentation& presentation) {
    SlideShowEndResult result{};
    const HRESULT hr = exports_.onSlideShowEnd(presentation.unknown(), &result);
    PrintCall("Bridge_OnSlideShowEndNative", hr);
    std::free(result.presentationFullName);
    showEndDeckId_ = hr == S_OK ? result.presentationId : 0;
    exports_.onSlideShowEndEvent(presentation.unknown());
    std::printf("Bridge_OnSlideShowEnd(deck)\n");
}

// The order matters: the windows are presented before the show starts, the wall is checked while
// it runs, the answer to the question is armed before it ends, and the windows are let go after
// the removal checks have searched them.
void Session::RunSlideShow() {
    std::printf("\n== Slide show from slide 2, two slides on\n");
    // The list counts from zero, so index 1 is slide 2.
    ppt::Slide& start = *deck_->slides().items().at(1);
    if (display_) {
        const std::string deckName = std::filesystem::path(kDeckPath).filename().string();
        // PowerPoint titles the show's window with the caption it reports for the active window.
        showWindow_ = ppt::MakeSlideShowWindow(deck_->windows().items().at(0)->caption());
        presenterWindow_ = ppt::MakePresenterWindow("PowerPoint Presenter View - " + deckName);
        gtk_window_present(showWindow_.get());
        gtk_window_present(presenterWindow_.get());
        // Presenting a window only asks for it; the main loop has to turn before the names of the
        // windows on screen are read.
        TurnMainLoop();
        std::printf("  windows: %s\n", GtkWindowNames().c_str());
        check_(GtkWindowNames() == "CUIDocumentShellWindow, PPTShowWindow, PPFloatingWindow",
               "the document, slide-show and presenter windows are on screen");
    }
    // Decided once, because three later steps depend on it together: tagging the last slide with
    // the poll, arming the answer, and checking the outcome.
    const bool askKeepPoll = display_ && !service_.keepPollAnswer.empty() && !service_.pollUuid.empty();
    if (askKeepPoll) {
        // The show ends on the second-layout slide: it shows the event's poll.
        if (ppt::Slide* last = SlideWithId(secondLayoutSlideId_))
            last->tags().Set("TAVIT_POLL_UUID", service_.pollUuid);
    }
    if (display_ && service_.uncachedPictures) {
        // The pictures the connection cached are taken away once it has cached them all: the show starts
        // with none.
        check_(TurnMainLoopUntil([] { return PresenterPicturesCached(); }, 60),
               "the connection cached the presenter pictures");
        // With an error code these calls don't throw, so a directory that could not be removed
        // shows as a failed check and the run goes on.
        std::error_code error;
        std::filesystem::remove_all(PresenterPicturesCache(), error);
        check_(!std::filesystem::exists(PresenterPicturesCache(), error),
               "the presenter pictures are not cached");
    }
    // The begin handler must have run by the time this returns: `showBeginDeckId_` is read on the
    // next line with no turn of the main loop between.
    ppt::Ref<ppt::SlideShowWindow> show = application_->StartSlideShow(*deck_, start);
    check_(showBeginDeckId_ == deckId_, "the show's begin names the deck");
    for (int step = 0; step < 2; ++step) {
        const HRESULT hr = exports_.slideShowNext(show->unknown());
        PrintCall("WallBridge_SlideShowNext_Native", hr);
        check_(hr == S_OK, "the show moved on");
    }
    SlideShowPositionResult position{};
    const HRESULT hr = exports_.currentSlideShowSlideId(show->unknown(), &position);
    PrintCall("WallBridge_GetCurrentSlideShowSlideId_Native", hr);
    std::printf("  position %d, slide %d\n", position.currentShowPosition, position.slideId);
    check_(hr == S_OK && std::to_string(position.slideId) == secondLayoutSlideId_,
           "the show stands on the second-layout slide");
    // Three ids for two steps, since the start slide is reported too. The layout slides' ids are
    // kept as text and converted here to compare with the reported numbers.
    const std::vector<int32_t> expected{start.slideId(), std::atoi(firstLayoutSlideId_.c_str()),
                                        std::atoi(secondLayoutSlideId_.c_str())};
    check_(slidesShown_ == expected, "every slide change was reported, in order");
    CheckWallAndControlBar();
    // The timer must be in place before EndSlideShow, because a modal alert raised while the show
    // ends would hold up this function until someone answers.
    if (askKeepPoll)
        AnswerKeepPollQuestion();
    application_->EndSlideShow(show.get());
    CheckWallAndControlBarRemoved();
    // Emptied only now: CheckWallAndControlBarRemoved looks inside both windows and needs them to
    // still be there.
    showWindow_ = ppt::StandInWindow();
    presenterWindow_ = ppt::StandInWindow();
    check_(showEndDeckId_ == deckId_, "the show's end names the deck");
    if (askKeepPoll)
        CheckKeepPollQuestion();
}

// The question comes in a modal alert while the add-in's task waits for it: the presenter's answer is a
// timer of the main loop, which turns inside the alert's own loop.
void Session::AnswerKeepPollQuestion() {
    // The answer is matched against the button labels exactly, so it has to be the label itself,
    // such as "No". The timer keeps a pointer to `keepPoll_`, which must outlive it.
    keepPoll_.answer = service_.keepPollAnswer;
    keepPoll_.source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* question = static_cast<KeepPollQuestion*>(data);
            GListModel* toplevels = gtk_window_get_toplevels();
            GtkWidget* alert = nullptr;
            for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !alert; ++i) {
                // The list keeps the window after the item's reference goes.
                const auto window =
                    GObjectRef<GtkWidget>::adopt(GTK_WIDGET(g_list_model_get_item(toplevels, i)));
                if (std::strcmp(gtk_widget_get_name(window.get()), "NSAlert") == 0 &&
                    gtk_widget_get_visible(window.get()))
                    alert = window.get();
            }
            // No visible alert yet: the timer stays and looks again in 50 ms.
            if (!alert)
                return G_SOURCE_CONTINUE;
            // Title and parent are read before the button is clicked, since the click may close
            // the alert and take its widgets with it.
            question->title =
                gtk_window_get_title(GTK_WINDOW(alert)) ? gtk_window_get_title(GTK_WINDOW(alert)) : "";
            GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(alert));
            question->parent = parent ? gtk_widget_get_name(GTK_WIDGET(parent)) : "none";
            // A button may have no label, and comparing a string with a null pointer is undefined,
            // hence the test before the comparison.
            GtkWidget* button = FindWidget(alert, [&](GtkWidget* widget) {
                return GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) &&
                       question->answer == gtk_button_get_label(GTK_BUTTON(widget));
            });
            if (button)
                g_signal_emit_by_name(button, "clicked");
            // The timer ends even when no button carries the answer; `pressed` then stays false
            // and the check reports it. Zeroing `source` tells CheckKeepPollQuestion that there is
            // no timer left to remove.
            question->pressed = button != nullptr;
            question->source = 0;
            return G_SOURCE_REMOVE;
        },
        &keepPoll_);
}

void Session::CheckKeepPollQuestion() {
    std::printf("\n== The show ended on the event's active poll: the presenter answers \"%s\"\n",
                keepPoll_.answer.c_str());
    const std::string deactivation =
        "PUT /us1/api/development/events/" + service_.eventUuid + "/polls-v2/" + service_.pollUuid;
    const bool deactivate = keepPoll_.answer == "No";
    TurnMainLoopUntil([&] { return keepPoll_.pressed; }, 30);
    // Still set when no alert appeared in time. The timer is removed here so that it can't fire
    // later and press a button in some other alert.
    if (keepPoll_.source != 0) {
        g_source_remove(keepPoll_.source);
        keepPoll_.source = 0;
    }
    std::printf("  alert \"%s\" over %s\n", keepPoll_.title.c_str(), keepPoll_.parent.c_str());
    check_(keepPoll_.pressed && keepPoll_.title == "Keep the poll active?",
           "the add-in asked whether to keep the poll active");
    check_(keepPoll_.parent == "CUIDocumentShellWindow", "the question came over the document window");
    // "Yes" sends nothing: the stand-in is given a few seconds to show that no deactivation came.
    TurnMainLoopUntil([&] { return !RequestLines(service_.requestLog, deactivation).empty(); },
                      deactivate ? 30 : 3);
    // The log is read again after the wait, so one comparison serves both answers: "No" needs the
    // request to be there, "Yes" needs it to be absent.
    const bool deactivated = !RequestLines(service_.requestLog, deactivation).empty();
    check_(deactivated == deactivate,
           deactivate ? "\"No\" deactivated the poll" : "\"Yes\" kept the poll active");
}

// The event the deck is linked to, as the sidebar stores it when the presenter picks one.
const std::string& Session::DeckEvent() const {
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::string fallback = kEventUuid;
    return service_.eventUuid.empty() ? fallback : service_.eventUuid;
}

// The add-in laid its wall over the slide-show view, topmost, with the event's page from the stand-in, and
// put its control bar into the presenter window.
void Session::CheckWallAndControlBar() {
    if (!display_ || service_.eventUuid.empty()) {
        std::printf("  wall checks skipped: %s\n",
                    display_ ? "the deck is not linked to an event" : "no display");
        return;
    }
    GtkWidget* slideShowView = FindNamed(GTK_WIDGET(showWindow_.get()), "PPTSlideShowView");
    const std::string wallUrl = service_.baseUrl + "/event/" + service_.eventUuid + "?";
    GtkWidget* wall = nullptr;
    GtkWidget* page = nullptr;
    // The wall is looked up afresh on every pass, as the add-in may add it late. After a timeout
    // `wall` and `page` hold what the last pass found, so the checks below can tell a missing view
    // from a page that did not load.
    const bool loaded = TurnMainLoopUntil(
        [&] {
            wall = slideShowView ? gtk_widget_get_last_child(slideShowView) : nullptr;
            page = wall ? FindWebView(wall) : nullptr;
            return page && TextProperty(page, "uri").rfind(wallUrl, 0) == 0 &&
                   TextProperty(page, "title") == "Tavit wall stand-in";
        },
        60);
    std::printf("  slide-show view's topmost view: %s\n", wall ? gtk_widget_get_name(wall) : "none");
    if (page)
        std::printf("  wall page: \"%s\" from %.100s\n", TextProperty(page, "title").c_str(),
                    TextProperty(page, "uri").c_str());
    check_(page != nullptr, "the wall's web view is in the topmost view over the slide-show view");
    check_(loaded,
           "the wall loaded the event's page from the service stand-in, and its host API call was answered");
    check_(!RequestLines(service_.requestLog, "GET /event/" + service_.eventUuid).empty(),
           "the stand-in served the wall page");
    if (page && loaded)
        CheckWallFilePanels(page);

    GtkWidget* bar = nullptr;
    // Sampled in the same pass that first finds the bar; asking after the wait could count
    // pictures that were cached later.
    bool cachedWhenLaidOut = false;
    TurnMainLoopUntil(
        [&] {
            bar = FindNamed(GTK_WIDGET(presenterWindow_.get()), "ControlBarHostingView");
            cachedWhenLaidOut = bar != nullptr && PresenterPicturesCached();
            return bar != nullptr;
        },
        30);
    check_(bar != nullptr, "the control bar is in the presenter window");
    if (service_.uncachedPictures)
        check_(cachedWhenLaidOut,
               "the presenter pictures were cached again before the control bar was laid out");
}

// The file panels open now, by the type name of the toolkit's chooser window.
std::vector<GtkWindow*> FilePanels() {
    // The pointers are borrowed from the toolkit's list of windows and are good only while those
    // windows stay open.
    std::vector<GtkWindow*> panels;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // The list keeps the window after the item's reference goes.
        const auto window = GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (std::strstr(G_OBJECT_TYPE_NAME(window.get()), "FileChooser") &&
            gtk_widget_get_visible(GTK_WIDGET(window.get())))
            panels.push_back(window.get());
    }
    return panels;
}

// The wall page's download link and file input, used as a person would: each asks the add-in for a file
// panel over the show, which the presenter closes. Neither may take PowerPoint down. The page is scripted
// through the web engine the add-in loaded (the host does not link it).
void Session::CheckWallFilePanels(GtkWidget* page) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process. A handle that was
    // given counts as a reference, so the paths below close it.
    void* engine = ::dlopen("libwebkitgtk-6.0.so.4", RTLD_NOW | RTLD_NOLOAD);
    using Evaluate = void (*)(GtkWidget*, const char*, gssize, const char*, const char*, GCancellable*,
                              GAsyncReadyCallback, gpointer);
    auto evaluate =
        engine ? reinterpret_cast<Evaluate>(::dlsym(engine, "webkit_web_view_evaluate_javascript")) : nullptr;
    if (!evaluate) {
        std::printf("  file-panel checks skipped: the web engine is not loaded\n");
        if (engine)
            ::dlclose(engine);
        return;
    }
    struct Step {
        const char* script;
        const char* what;
    };
    for (const Step& step :
         {Step{"document.getElementById('export').click()",
               "the wall's download link opened a save panel, and closing it harmed nothing"},
          Step{"document.getElementById('picture').click()",
               "the wall's file input opened an open panel, and closing it harmed nothing"}}) {
        // The script's result is not collected: with no callback, the panel appearing is the sign
        // that the click worked.
        evaluate(page, step.script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        std::vector<GtkWindow*> panels;
        TurnMainLoopUntil([&] { return !(panels = FilePanels()).empty(); }, 15);
        // Kept above the full-screen slide-show window that shows the wall, never behind it.
        bool aboveShow = !panels.empty();
        for (GtkWindow* panel : panels) {
            // Checked before the panel is closed, while its parent can still be read. One panel
            // with another parent turns the result false for the whole step.
            aboveShow = aboveShow && gtk_window_get_transient_for(panel) == showWindow_.get() &&
                        GTK_WINDOW(gtk_widget_get_root(page)) == showWindow_.get();
            gtk_window_close(panel);
        }
        // The panel must be gone before the next step, whose wait would otherwise take this one
        // for its own.
        const bool closed = TurnMainLoopUntil([] { return FilePanels().empty(); }, 5);
        check_(!panels.empty() && closed && TextProperty(page, "title") == "Tavit wall stand-in", step.what);
        check_(aboveShow, "the panel is transient for the slide-show window");
    }
    ::dlclose(engine);
}

void Session::CheckWallAndControlBarRemoved() {
    if (!display_ || service_.eventUuid.empty())
        return;
    TurnMainLoop();
    // Searched by name and by web view, so a wall page left behind under another name is noticed
    // too.
    check_(!FindNamed(GTK_WIDGET(showWindow_.get()), "TavitAddin_MainWallHostingView") &&
               !FindWebView(GTK_WIDGET(showWindow_.get())),
           "the wall is gone from the slide-show window after the show");
    check_(!FindNamed(GTK_WIDGET(presenterWindow_.get()), "ControlBarHostingView"),
           "the control bar is gone from the presenter window after the show");
}

}  // namespace powerpoint_host
