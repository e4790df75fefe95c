// The session's steps: connecting the add-in, its sidebar, opening decks, inserting and updating slides,
// exporting, closing and disconnecting.
#include "Host.h"

namespace powerpoint_host {

// The presenter view's pictures as the add-in caches them in its folder, and whether all of them are there.
std::filesystem::path PresenterPicturesCache() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / "Library" / "Group Containers" / "UBF8T346G9.Office" /
           "User Content.localized" / "Add-Ins.localized" / "TavitAddin.localized" / "presenter-view-cache";
}
bool PresenterPicturesCached() {
    std::error_code error;
    for (const char* name :
         {"qr-code.png", "check.png", "double-chevron-down.png", "double-chevron-up.png", "eye.png",
          "eye-off.png", "lock-closed.png", "lock-open.png", "reset.png", "tavit-icon.png"}) {
        if (!std::filesystem::is_regular_file(PresenterPicturesCache() / name, error))
            return false;
    }
    return true;
}

// PowerPoint tells the add-in of opened presentations and slide-show changes through its events.
void Session::ForwardEvents() {
    ppt::ApplicationEvents& events = application_->events();
    // The add-in package's macro hands the event to the library's entry point, which registers the
    // presentation and has the add-in open its sidebar when the presentation belongs to an event.
    events.presentationOpen = [this](ppt::Presentation& presentation) {
        exports_.onPresentationOpen(presentation.unknown());
        std::printf("Bridge_OnPresentationOpen(presentation)\n");
        const HRESULT hr = exports_.presentationIdOf(presentation.unknown(), &deckId_);
        check_(hr == S_OK && deckId_ != 0, "the add-in registered the opened deck");
    };
    events.slideShowBegin = [this](ppt::SlideShowWindow& window) { OnSlideShowBegin(window); };
    events.slideShowNextSlide = [this](ppt::SlideShowWindow& window) { OnSlideShowNextSlide(window); };
    events.slideShowEnd = [this](ppt::Presentation& presentation) { OnSlideShowEnd(presentation); };
}

void Session::Connect() {
    std::printf("\n== Connect\n");
    exports_.onConnection(application_->unknown(), kDylibDefault);
    std::printf("Bridge_OnConnection(application, 0x%x)\n", kDylibDefault);
    TurnMainLoop();
    check_(application_->RefCount() == 2, "the add-in wrapped the application and holds one reference on it");
    AwaitServiceRequests();

    exports_.onRibbonLoad(ribbon_->unknown());
    std::printf("Bridge_Ribbon_OnLoad(ribbon)\n");
    check_(ribbon_->RefCount() == 2, "the add-in holds one reference on the ribbon");
}

// The stand-in's request lines that contain `what`.
std::vector<std::string> RequestLines(const std::string& requestLog, const std::string& what) {
    std::vector<std::string> found;
    std::ifstream in(requestLog);
    for (std::string line; std::getline(in, line);) {
        if (line.find(what) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// The connection's traffic happens in the add-in's tasks after the entry point returned: the host turns its
// main loop (as PowerPoint idles after start) until the stand-in has seen it all, or gives up after a while.
void Session::AwaitServiceRequests() {
    if (service_.requestLog.empty())
        return;
    const std::vector<std::pair<std::string, std::string>> expected = [this] {
        std::vector<std::pair<std::string, std::string>> list{
            {"/telemetry ", "the load event reached the stand-in's telemetry route"},
            {"POST /log/v1 ", "a log batch reached the stand-in's log route"}};
        if (service_.featureFlags)
            list.emplace_back("/feature-flags/user/", "the signed-in user's feature flags were fetched");
        return list;
    }();
    const auto allSeen = [&] {
        for (const auto& [what, description] : expected) {
            if (RequestLines(service_.requestLog, what).empty())
                return false;
        }
        return true;
    };
    TurnMainLoopUntil(allSeen, 30);
    std::printf("The service stand-in received:\n");
    for (const auto& [what, description] : expected) {
        const std::vector<std::string> lines = RequestLines(service_.requestLog, what);
        if (!lines.empty())
            std::printf("  %s\n", lines.front().c_str());
        check_(!lines.empty(), description);
    }
}

// The end pane of the document window's split view, where the add-in puts its sidebar.
GtkWidget* Session::SidebarPane() const {
    if (!documentWindow_)
        return nullptr;
    GtkWidget* split = FindNamed(GTK_WIDGET(documentWindow_.get()), "NSSplitView");
    return split && GTK_IS_PANED(split) ? gtk_paned_get_end_child(GTK_PANED(split)) : nullptr;
}

// The add-in opened the deck's sidebar by itself: its page loads from the service stand-in and calls the
// host API, which reads and writes the deck through the add-in.
void Session::AwaitSidebar() {
    std::printf("\n== The sidebar opens by itself for a deck of an event\n");
    // The web engine's processes start here, under the sanitizers and beside a busy machine too: the tests'
    // limit for a web engine, which only a failing run waits out. At every time scale it outlasts the web
    // view's bound for a load its engine never begins (five minutes) and the request's time-out after it, so
    // that a run whose engine stalls shows the add-in's error page rather than the host giving up first.
    constexpr int kAddinLoadBoundSeconds = 300 + 60;
    const int seconds = std::max(240, (kAddinLoadBoundSeconds + 60 + TimeScale() - 1) / TimeScale());
    // A run whose page failed ends the wait once the add-in shows its error page.
    const auto errorPageShown = [this] {
        GtkWidget* pane = SidebarPane();
        GtkWidget* webView = pane ? FindWebView(pane) : nullptr;
        return webView && TextProperty(webView, "title").starts_with("ERROR: ");
    };
    TurnMainLoopUntil([&] { return deck_->tags().Get("TAVIT_SIDEBAR_PAGE").has_value() || errorPageShown(); },
                      seconds);
    if (!deck_->tags().Get("TAVIT_SIDEBAR_PAGE"))
        ReportMissingSidebarPage();
    GtkWidget* pane = SidebarPane();
    check_(pane && FindNamed(pane, "SidebarView") && FindNamed(pane, "WebKitWebView"),
           "the sidebar is a pane of the document window's split view");
    int width = 0;
    if (pane)
        gtk_widget_get_size_request(pane, &width, nullptr);
    check_(width == 320, "the sidebar pane is at least 320 points wide");
    const std::optional<std::string> written = deck_->tags().Get("TAVIT_SIDEBAR_PAGE");
    std::printf("  the page wrote TAVIT_SIDEBAR_PAGE=%s\n", written.value_or("(nothing)").c_str());
    // Which build's web-process extension carried the page's calls, as the extension tells the page.
    const std::optional<std::string> extension = deck_->tags().Get("TAVIT_SIDEBAR_EXTENSION_BUILD");
    std::printf("  the page's calls went through the web-process extension of build %s\n",
                extension.value_or("(nothing)").c_str());
    CheckSidebarAppearanceAndFooter(pane);
    check_(
        written == DeckEvent(),
        "the sidebar page loaded from the service stand-in and read the deck's event through the host API");
    if (!service_.requestLog.empty())
        check_(!RequestLines(service_.requestLog, "GET / ").empty(), "the stand-in served the sidebar page");
}

// What the host saw when the sidebar's page never wrote to the deck, so that a failed run tells where the
// way from the opened deck to the page stopped: the window the deck opened in, the pane and its web view,
// and what reached the service stand-in.
void Session::ReportMissingSidebarPage() const {
    std::printf("  the sidebar page wrote nothing to the deck; what PowerPoint saw:\n");
    std::printf("    the document window is %s\n",
                documentWindow_ && gtk_window_is_active(documentWindow_.get()) ? "the active window"
                                                                               : "not the active window");
    GtkWidget* pane = SidebarPane();
    GtkWidget* webView = pane ? FindWebView(pane) : nullptr;
    std::printf("    sidebar pane: %s, sidebar view: %s, web view: %s\n", pane ? "yes" : "no",
                pane && FindNamed(pane, "SidebarView") ? "yes" : "no", webView ? "yes" : "no");
    if (webView) {
        // The engine's own account of the page: where it is, whether it still loads, and whether its web
        // process answers.
        gboolean loading = FALSE;
        gboolean responsive = FALSE;
        double progress = 0;
        g_object_get(webView, "is-loading", &loading, "is-web-process-responsive", &responsive,
                     "estimated-load-progress", &progress, nullptr);
        std::printf("    web view at \"%s\" titled \"%s\", %s (%.0f %%), its web process %s\n",
                    TextProperty(webView, "uri").c_str(), TextProperty(webView, "title").c_str(),
                    loading ? "loading" : "not loading", progress * 100,
                    responsive ? "responsive" : "not responsive");
    }
    if (service_.requestLog.empty())
        return;
    std::printf("    the service stand-in's request lines:\n");
    for (const std::string& line : RequestLines(service_.requestLog, ""))
        std::printf("      %s\n", line.c_str());
}

// The sidebar is drawn in the desktop's appearance (grey 31 when dark, grey 250 when light), and its footer
// shows the pointing hand while the pointer is over it.
void Session::CheckSidebarAppearanceAndFooter(GtkWidget* pane) {
    GtkWidget* sidebar = pane ? FindNamed(pane, "SidebarView") : nullptr;
    GtkWidget* footer = pane ? FindNamed(pane, "footer") : nullptr;
    if (!sidebar || !footer) {
        check_(false, "the sidebar shows its footer");
        return;
    }
    const long background = PixelOf(sidebar, 2, 2);
    std::printf("  sidebar background #%06lX\n", background);
    check_(
        background == (service_.dark ? 0x1F1F1F : 0xFAFAFA),
        service_.dark ? "the sidebar follows the dark appearance" : "the sidebar has the light appearance");
    GtkWidget* window = GTK_WIDGET(documentWindow_.get());
    MovePointer(footer, true);
    const std::string over = CursorName(window);
    MovePointer(footer, false);
    const std::string away = CursorName(window);
    std::printf("  pointer over the footer: \"%s\", away: \"%s\"\n", over.c_str(), away.c_str());
    check_(over == "pointer" && away.empty(),
           "the footer shows the pointing hand while the pointer is over it");
}

void Session::PressRibbonButton() {
    std::printf("\n== Press the add-in's ribbon button\n");
    exports_.onControlAction(deck_->unknown(), "TavitSidebarButton", nullptr);
    std::printf("Bridge_Control_OnAction(deck, \"TavitSidebarButton\")\n");
    TurnMainLoop();
    check_(deck_->RefCount() == 2, "the action kept no reference of its own");
    if (display_)
        check_(SidebarPane() == nullptr, "the button hid the open sidebar");
}

void Session::OpenDeck(bool ofEvent) {
    std::printf("\n== Open %s\n", kDeckPath);
    std::optional<std::string> event;
    if (ofEvent)
        event = DeckEvent();
    application_->RegisterFile(kDeckPath, [event](ppt::Presentation& presentation) {
        const char* titles[] = {"Quarterly Review", "Revenue by region", "Next steps"};
        for (const char* title : titles) {
            ppt::Ref<ppt::Slide> slide = presentation.slides().Append();
            slide->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, title);
        }
        if (event) {
            presentation.tags().Set("TAVIT_EVENT_UUID", *event);
            presentation.tags().Set("TAVIT_EVENT_SECTION_UUID", kEventSectionUuid);
        }
    });
    if (deck_ == nullptr)
        ShowDocumentWindow();
    deck_ = application_->Open(kDeckPath);
    if (!check_(deck_ != nullptr, "PowerPoint opened the deck"))
        return;
    std::printf("  %zu slides, registered as presentation %llu\n", deck_->slides().items().size(),
                static_cast<unsigned long long>(deckId_));
    check_(deck_->RefCount() == 2, "the add-in holds one reference on the deck");
}

void Session::ShowDocumentWindow() {
    if (!display_)
        return;
    // Titled with the document's display name, as the system titles document windows; the caption the
    // object model reports names the slide-show window while a show runs.
    documentWindow_ = ppt::MakeDocumentWindow(std::filesystem::path(kDeckPath).stem().string());
    gtk_window_present(documentWindow_.get());
    // The presentation opens in the key window, and the add-in finds its window as the key window: the
    // focus must have arrived.
    check_(TurnMainLoopUntil([this] { return gtk_window_is_active(documentWindow_.get()) != FALSE; }, 30),
           "the document window became the active window");
}

void Session::SelectSlide() {
    std::printf("\n== Select slide 2\n");
    ppt::Ref<ppt::Slide> second = deck_->slides().items().at(1);
    deck_->windows().items().at(0)->view().GotoSlide(2);
    auto selection = ppt::Make<ppt::SlideRange>(std::vector<ppt::Ref<ppt::Slide>>{second});
    SlideSelectionResult result{};
    const HRESULT hr = exports_.onSlideSelectionChanged(selection->unknown(), &result);
    PrintCall("Bridge_OnSlideSelectionChangedNative", hr);
    const std::string metadata = TakeText(result.metadata);
    std::printf("  presentation %llu, slide %d, metadata \"%s\"\n",
                static_cast<unsigned long long>(result.presentationId), result.slideId, metadata.c_str());
    check_(hr == S_OK && result.presentationId == deckId_ && result.slideId == second->slideId(),
           "the selection names the deck and the selected slide");
}

void Session::InsertFirstLayoutSlide() {
    std::printf("\n== Insert a first-layout placeholder slide after the current slide\n");
    const std::string logo = pictures_.Path("logo.png");
    const std::string mibbo = pictures_.Path("mibbo.png");
    const std::string image = pictures_.Path("poll.png");
    const PlaceholderSlideContentV1 content{kFirstLayoutTitle,
                                            static_cast<int32_t>(std::strlen(kFirstLayoutTitle)),
                                            "MultipleChoice",
                                            image.c_str(),
                                            "Vote at tavit.example with code 4711",
                                            false,
                                            0,
                                            logo.c_str(),
                                            "Open the Tavit app to take part",
                                            mibbo.c_str()};
    const TavitSlideMetadata metadata{"TavitPoll", "poll-7f3a", "question-19c2", "false", nullptr};
    const SlideInsertionPosition position{""};
    char* slideId = nullptr;
    const HRESULT hr = exports_.insertPlaceholderSlideV1(deckId_, &content, &metadata, &position, &slideId);
    PrintCall("SidebarBridge_InsertPlaceholderSlideV1_Native", hr);
    firstLayoutSlideId_ = TakeText(slideId);
    ppt::Slide* slide = SlideWithId(firstLayoutSlideId_);
    std::printf("  new slide %s at index %d\n", firstLayoutSlideId_.c_str(), slide ? slide->SlideIndex() : 0);
    check_(hr == S_OK && slide && slide->SlideIndex() == 3, "the slide went in after the current slide (2)");
    check_(slide && slide->shapes().items().size() == 6,
           "logo, interaction image, title, reminder, mascot and footer were drawn");
    check_(slide && slide->tags().Get("TAVIT_POLL_UUID") == "poll-7f3a", "the slide carries its poll tag");
}

void Session::InsertSecondLayoutSlide() {
    std::printf("\n== Insert a second-layout placeholder slide after slide %s\n",
                firstLayoutSlideId_.c_str());
    const std::string logo = pictures_.Path("logo.png");
    const std::string icon = pictures_.Path("info.png");
    const std::string image = pictures_.Path("quiz.png");
    const PlaceholderSlideContentV2 content{image.c_str(), true,         3,
                                            icon.c_str(),  logo.c_str(), kSecondLayoutDocument};
    const TavitSlideMetadata metadata{"TavitPoll", "quiz-0b44", "question-5d10", "true", "[0,1,2]"};
    const SlideInsertionPosition position{firstLayoutSlideId_.c_str()};
    char* slideId = nullptr;
    const HRESULT hr = exports_.insertPlaceholderSlideV2(deckId_, &content, &metadata, &position, &slideId);
    PrintCall("SidebarBridge_InsertPlaceholderSlideV2_Native", hr);
    secondLayoutSlideId_ = TakeText(slideId);
    ppt::Slide* slide = SlideWithId(secondLayoutSlideId_);
    std::printf("  new slide %s at index %d\n", secondLayoutSlideId_.c_str(),
                slide ? slide->SlideIndex() : 0);
    check_(hr == S_OK && slide && slide->SlideIndex() == 4,
           "the slide went in after the first placeholder slide");
    check_(slide && slide->shapes().items().size() == 6,
           "interaction image, title, footer, info icon, corner and logo were drawn");
    check_(slide && slide->timeLine().mainSequence().items().size() == 2,
           "three timeline steps became two click animations");
}

void Session::UpdateFirstLayoutSlide() {
    std::printf("\n== Update the first-layout slide: title, picture and tags\n");
    const int32_t slideId = std::atoi(firstLayoutSlideId_.c_str());
    const std::string image = pictures_.Path("quiz.png");
    const PlaceholderSlideContentUpdateV1 update{
        kUpdatedTitle, static_cast<int32_t>(std::strlen(kUpdatedTitle)), "Quiz", image.c_str()};
    HRESULT hr = exports_.updatePlaceholderSlideContentV1(deckId_, slideId, &update);
    PrintCall("SidebarBridge_UpdatePlaceholderSlideContentV1_Native", hr);
    ppt::Slide* slide = SlideWithId(firstLayoutSlideId_);
    std::string title;
    std::string interactionType;
    for (const auto& shape : slide ? slide->shapes().items() : std::vector<ppt::Ref<ppt::Shape>>{}) {
        if (ElementTag(*shape) == "title")
            title = shape->text();
        if (ElementTag(*shape) == "interaction_image")
            interactionType = shape->tags().Get("INTERACTION_TYPE").value_or("");
    }
    check_(hr == S_OK && title == kUpdatedTitle, "the title shows the new text");
    check_(interactionType == "Quiz", "the interaction picture was replaced");

    const TavitSlideMetadata metadata{"TavitPoll", nullptr, nullptr, "true", "[0,1]"};
    hr = exports_.updatePlaceholderSlide(deckId_, slideId, &metadata, 2, true);
    PrintCall("SidebarBridge_UpdatePlaceholderSlide_Native", hr);
    check_(hr == S_OK && slide && slide->tags().Get("TAVIT_TYPE") == "TavitPoll" &&
               slide->timeLine().mainSequence().items().size() == 1,
           "the slide tags changed and two timeline steps became one animation");
}

void Session::ExportDeckText() {
    std::printf("\n== Export the deck's text\n");
    if (!exports_.presentationAiModelData) {
        std::printf("  skipped: this add-in build has no deck-text export\n");
        return;
    }
    char* json = nullptr;
    const HRESULT hr = exports_.presentationAiModelData(deckId_, &json);
    PrintCall("VeVezovBridge_GetPresentationAiModelData_Native", hr);
    const std::string text = TakeText(json);
    std::printf("  %zu bytes: %.160s%s\n", text.size(), text.c_str(), text.size() > 160 ? " ..." : "");
    check_(hr == S_OK && !text.empty(), "the deck's text came back as one document");
}

void Session::Report() {
    std::printf("\n== What the deck holds now\n");
    std::printf("  %zu slides\n", deck_->slides().items().size());
    for (const auto& slide : deck_->slides().items()) {
        // Put together first and printed whole: the add-in's logging thread writes to the same output.
        std::string line = "  slide " + std::to_string(slide->SlideIndex()) + " (id " +
                           std::to_string(slide->slideId()) + ")";
        for (const auto& [name, value] : slide->tags().entries())
            line += " " + name + "=" + value;
        std::printf("%s\n", line.c_str());
        for (const auto& shape : slide->shapes().items())
            std::printf("    %-18s %-20s %s\n", ElementTag(*shape).c_str(), shape->name().c_str(),
                        Contents(*shape).c_str());
    }
}

void Session::CloseDeck() {
    std::printf("\n== Close the deck\n");
    if (!deck_)
        return;
    const HRESULT hr = exports_.onPresentationClose(deck_->unknown(), false);
    PrintCall("Bridge_OnPresentationCloseNative", hr);
    check_(hr == S_OK && deck_->RefCount() == 1, "the add-in let go of the deck");
    application_->presentations().Remove(deck_);
    deck_ = nullptr;
    documentWindow_ = ppt::StandInWindow();
    if (secondDeck_) {
        const HRESULT closed = exports_.onPresentationClose(secondDeck_->unknown(), false);
        PrintCall("Bridge_OnPresentationCloseNative", closed);
        check_(closed == S_OK && secondDeck_->RefCount() == 1, "the add-in let go of the second deck");
        application_->presentations().Remove(secondDeck_);
        secondDeck_ = nullptr;
        secondDocumentWindow_ = ppt::StandInWindow();
    }
}

void Session::Disconnect() {
    std::printf("\n== Disconnect\n");
    exports_.onDisconnection();
    std::printf("Bridge_OnDisconnection()\n");
    check_(application_->RefCount() == 1 && ribbon_->RefCount() == 1,
           "every reference the add-in took is back");
    // PowerPoint runs on after the add-in is gone: the web engine the sidebar loaded winds its display
    // threads down on its own timers, which must not still be running when the process exits.
    if (display_) {
        const gint64 until = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < until) {
            TurnMainLoop();
            g_usleep(10 * 1000);
        }
    }
}

// PowerPoint loads the add-in again in the same process: its logging and crash reporting work again.
void Session::Reconnect() {
    std::printf("\n== Connect again, in the same process\n");
    const std::size_t batchesBefore = RequestLines(service_.requestLog, "POST /log/v1 ").size();
    const std::size_t envelopesBefore = RequestLines(service_.requestLog, "/envelope/ ").size();
    const std::size_t flagsBefore = RequestLines(service_.requestLog, "/feature-flags/user/").size();
    exports_.onConnection(application_->unknown(), kDylibDefault);
    std::printf("Bridge_OnConnection(application, 0x%x)\n", kDylibDefault);
    check_(application_->RefCount() == 2, "the add-in wrapped the application again");
    if (!service_.requestLog.empty()) {
        check_(TurnMainLoopUntil(
                   [&] { return RequestLines(service_.requestLog, "POST /log/v1 ").size() > batchesBefore; },
                   30),
               "a log batch of the new connection reached the stand-in");
        // The sign-in goes through the sign-in library, which outlived the first connection.
        if (service_.featureFlags)
            check_(
                TurnMainLoopUntil(
                    [&] {
                        return RequestLines(service_.requestLog, "/feature-flags/user/").size() > flagsBefore;
                    },
                    30),
                "the new connection signed in from the stored sign-in and fetched the user's feature flags");
        // Each error line becomes a crash-report event for one run in five (the reporter samples them):
        // sixty of them leave none out only once in a million runs.
        for (int i = 0; i < 60; ++i)
            exports_.onControlAction(ribbon_->unknown(), nullptr, nullptr);
        check_(TurnMainLoopUntil(
                   [&] { return RequestLines(service_.requestLog, "/envelope/ ").size() > envelopesBefore; },
                   30),
               "the new connection's error lines reached the stand-in's crash-report route");
    }
    exports_.onDisconnection();
    std::printf("Bridge_OnDisconnection()\n");
    check_(application_->RefCount() == 1, "every reference the add-in took is back again");
}

ppt::Slide* Session::SlideWithId(const std::string& slideId) const {
    if (!deck_ || slideId.empty())
        return nullptr;
    return deck_->slides().FindBySlideId(std::atoi(slideId.c_str()));
}

}  // namespace powerpoint_host
