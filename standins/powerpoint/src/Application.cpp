/*
 * Keeps track of the active presentation and window, opens registered files and runs slide shows,
 * and exposes these to automation clients through members bound by name. The constructor makes the
 * child collections and then binds property handlers that read them. Open and StartSlideShow
 * update the collections before they raise their events, so an event handler finds the new object
 * already listed. ExecuteMso is a second way into StartSlideShow, with the starting slide chosen
 * from the active window. The active pointers are raw, so they are looked up in the collections
 * before use.
 */
#include "tavit/standins/powerpoint/Application.h"

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

// --- CommandBars ----------------------------------------------------------------------------------

CommandBars::CommandBars(Application* application)
    : DispatchObject("CommandBars"), application_(application) {
    enabled_["SlideShowFromCurrent"] = true;
    enabled_["SlideShowFromBeginning"] = true;
    AddMethod("ExecuteMso", [this](const Invocation& c) {
        Arguments args(c, 1);
        const std::string idMso = ToU8(args.String(0));
        if (!args.ok())
            return args.status();
        auto known = enabled_.find(idMso);
        if (known == enabled_.end())
            return c.RaiseException(E_INVALIDARG, u"CommandBars.ExecuteMso : Invalid request.");
        // A null application_ is reported just like a disabled command, because there is no
        // application to run it on.
        if (!known->second || !application_)
            return c.RaiseException(E_FAIL, u"CommandBars.ExecuteMso : The command is not available.");
        Presentation* presentation = application_->activePresentation();
        if (!presentation || presentation->slides().items().empty())
            return c.RaiseException(E_FAIL, u"CommandBars.ExecuteMso : The command is not available.");
        Slide* first = nullptr;
        // The window's slide counts only if that window shows the presentation about to run.
        // Otherwise first stays null and the show opens on the first slide, as it does for
        // SlideShowFromBeginning.
        if (idMso == "SlideShowFromCurrent") {
            DocumentWindow* window = application_->activeWindow();
            if (window && window->presentation() == presentation)
                first = window->view().slide();
        }
        if (!first)
            first = presentation->slides().items().front().get();
        application_->StartSlideShow(*presentation, *first,
                                     presentation->slideShowSettings().showType() != ppShowTypeWindow);
        return S_OK;
    });
}

// --- Application ----------------------------------------------------------------------------------

Application::Application(std::string name, std::string version, std::string build)
    : DispatchObject("Application"),
      name_(std::move(name)),
      version_(std::move(version)),
      build_(std::move(build)),
      presentations_(Make<Presentations>(this)),
      slideShowWindows_(Make<SlideShowWindows>()),
      commandBars_(Make<CommandBars>(this)) {
    detail::StringProperty(*this, "Name", [this] { return ToU16(name_); });
    detail::StringProperty(*this, "Version", [this] { return ToU16(version_); });
    detail::StringProperty(*this, "Build", [this] { return ToU16(build_); });
    detail::ChildProperty<Presentations>(*this, "Presentations", [this] { return presentations_.get(); });
    detail::ChildProperty<SlideShowWindows>(*this, "SlideShowWindows",
                                            [this] { return slideShowWindows_.get(); });
    detail::ChildProperty<CommandBars>(*this, "CommandBars", [this] { return commandBars_.get(); });
    detail::ObjectProperty(
        *this, "ActivePresentation", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
            Presentation* active = activePresentation();
            // The comma expression below stores the failure in *error and then yields the null
            // pointer, so one return delivers both.
            if (!active)
                return *error = c.RaiseException(E_FAIL, u"No presentation is currently active."), nullptr;
            return active->dispatch();
        });
    detail::ObjectProperty(*this, "ActiveWindow", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        DocumentWindow* window = activeWindow();
        if (!window)
            return *error = c.RaiseException(E_FAIL,
                                             u"Application.ActiveWindow : Invalid request. There is no "
                                             u"currently active document window."),
                   nullptr;
        return window->dispatch();
    });
}

// The children were built with a raw pointer to this object and are reference counted, so a
// client's reference may keep them alive longer. They are detached before the members go.
Application::~Application() {
    presentations_->Detach();
    commandBars_->Detach();
    for (const auto& window : slideShowWindows_->items())
        window->End();
}

// active_ is only compared until it is found among the open presentations, so a pointer to one
// that has closed is not followed. The fallback is the last presentation in the list, or null when
// none is open.
Presentation* Application::activePresentation() const {
    const auto& items = presentations_->items();
    for (const auto& p : items)
        if (p.get() == active_)
            return active_;
    return items.empty() ? nullptr : items.back().get();
}

// Clearing activeWindow_ makes activeWindow() fall back to the first window of the new
// presentation instead of staying with a window of the old one.
void Application::SetActivePresentation(Presentation* presentation) {
    active_ = presentation;
    activeWindow_ = nullptr;
}

// Searches the windows of every open presentation for the remembered pointer before returning it.
// Without a match the active presentation's first window is used, and a presentation opened
// without a window gives null.
DocumentWindow* Application::activeWindow() const {
    for (const auto& p : presentations_->items())
        for (const auto& w : p->windows().items())
            if (w.get() == activeWindow_)
                return activeWindow_;
    Presentation* active = activePresentation();
    if (!active || active->windows().items().empty())
        return nullptr;
    return active->windows().items().front().get();
}

// Activating a window also activates its presentation. A null window leaves active_ as it is.
void Application::SetActiveWindow(DocumentWindow* window) {
    activeWindow_ = window;
    if (window && window->presentation())
        active_ = window->presentation();
}

void Application::RegisterFile(const std::string& fullName, std::function<void(Presentation&)> content) {
    files_[fullName] = std::move(content);
}

Presentation* Application::Open(const std::string& fullName, bool withWindow) {
    // A file that is already open is returned as it stands: withWindow is ignored, the active
    // presentation does not change and no event is raised.
    if (Presentation* open = presentations_->Find(fullName))
        return open;
    auto file = files_.find(fullName);
    if (file == files_.end())
        return nullptr;
    auto presentation = presentations_->Add(fullName, withWindow);
    // The content callback fills the presentation before the event, so presentationOpen handlers
    // see its slides. An empty callback leaves it as Add made it.
    if (file->second)
        file->second(*presentation);
    SetActivePresentation(presentation.get());
    if (events_.presentationOpen)
        events_.presentationOpen(*presentation);
    return presentation.get();
}

Ref<SlideShowWindow> Application::StartSlideShow(Presentation& presentation, Slide& first, bool fullScreen) {
    // One show per presentation: starting again replaces the running one.
    EndSlideShowsOf(&presentation);
    auto window = Make<SlideShowWindow>(this, &presentation, fullScreen);
    // The view is on its first slide and the window is listed before any event, so handlers can
    // query both. The first slide raises slideShowNextSlide too, right after slideShowBegin.
    window->view().Start(first);
    slideShowWindows_->Add(window);
    if (events_.slideShowBegin)
        events_.slideShowBegin(*window);
    if (events_.slideShowNextSlide)
        events_.slideShowNextSlide(*window);
    return window;
}

void Application::EndSlideShow(SlideShowWindow* window) {
    // Remove may drop the list's reference, so this one keeps the window alive for End(). The
    // presentation is read before End() for the event, which is raised once the window is off the
    // list.
    Ref<SlideShowWindow> ending = Ref<SlideShowWindow>::Retain(window);
    Presentation* presentation = window->presentation();
    slideShowWindows_->Remove(window);
    window->End();
    if (presentation && events_.slideShowEnd)
        events_.slideShowEnd(*presentation);
}

void Application::EndSlideShowsOf(Presentation* presentation) {
    // EndSlideShow removes windows from the list, which would upset a loop running over it, so the
    // matches are collected first.
    std::vector<SlideShowWindow*> ending;
    for (const auto& window : slideShowWindows_->items())
        if (window->presentation() == presentation)
            ending.push_back(window.get());
    for (SlideShowWindow* window : ending)
        EndSlideShow(window);
}

}  // namespace tavit::standins::powerpoint
