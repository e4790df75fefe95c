/*
 * Runs a slide show for automation clients, from the settings that start it to the view that steps
 * through it. SlideShowSettings::Run picks the first visible slide and asks the Application for a
 * window, whose view then tracks the show. The view remembers slides by id and looks them up again
 * on each use, so slides can be moved or deleted during a show. Steps during the show pass through
 * MoveTo, which updates the state and then raises the next-slide event. Windows and views can
 * outlive the show, so their pointers are cleared and members check them before use.
 */
#include "tavit/standins/powerpoint/SlideShow.h"

#include <algorithm>

#include "Members.h"
#include "tavit/standins/powerpoint/Application.h"
#include "tavit/standins/powerpoint/Presentation.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

// --- SlideShowView --------------------------------------------------------------------------------

SlideShowView::SlideShowView(SlideShowWindow* window) : DispatchObject("SlideShowView"), window_(window) {
    // Shared guard for members that need a live show. It is copied into each lambda and gives
    // S_OK, or an error naming the member once the window is detached or has ended.
    auto running = [this](const Invocation& c, const std::u16string& member) {
        return window_ && !window_->ended() ? S_OK : detail::ObjectGone(c, u"SlideShowView." + member);
    };
    AddProperty("CurrentShowPosition", [this, running](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        if (HRESULT hr = running(c, u"CurrentShowPosition"); FAILED(hr))
            return hr;
        return c.ReturnLong(CurrentShowPosition());
    });
    // Has no running check, so the state can still be read from a view whose show is over.
    detail::LongProperty(*this, "State", [this] { return atEnd_ ? ppSlideShowDone : ppSlideShowRunning; });
    detail::ObjectProperty(*this, "Slide",
                           [this, running](const Invocation& c, HRESULT* error) -> IDispatch* {
                               // The comma expression stores the error and then returns null,
                               // which keeps both in one statement.
                               if (HRESULT hr = running(c, u"Slide"); FAILED(hr))
                                   return *error = hr, nullptr;
                               Slide* current = slide();
                               // Null on the end screen, and also when the current slide has been
                               // deleted.
                               if (!current)
                                   return *error = detail::ObjectGone(c, u"SlideShowView.Slide"), nullptr;
                               return current->dispatch();
                           });
    detail::ObjectProperty(
        *this, "LastSlideViewed", [this, running](const Invocation& c, HRESULT* error) -> IDispatch* {
            if (HRESULT hr = running(c, u"LastSlideViewed"); FAILED(hr))
                return *error = hr, nullptr;
            Slide* last = lastSlideViewed();
            // Null until the show has left a slide for the first time, and after the slide last
            // viewed has been deleted.
            if (!last)
                return *error = detail::ObjectGone(c, u"SlideShowView.LastSlideViewed"), nullptr;
            return last->dispatch();
        });
    // The three steps take no arguments and differ only in the function called, so one wrapper
    // serves them all. The name is copied into each lambda because it lives only for one turn of
    // the loop.
    for (auto [member, step] :
         {std::pair{"Next", &SlideShowView::Next}, std::pair{"Previous", &SlideShowView::Previous},
          std::pair{"Exit", &SlideShowView::Exit}}) {
        const std::u16string name = ToU16(member);
        AddMethod(member, [this, running, step, name](const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            if (HRESULT hr = running(c, name); FAILED(hr))
                return hr;
            (this->*step)();
            return S_OK;
        });
    }
    // GotoSlide(Index, ResetSlide): Index is the slide's place in the presentation.
    AddMethod("GotoSlide", [this, running](const Invocation& c) {
        Arguments args(c, 2);
        const std::int32_t index = args.Long(0);
        // Read only so that a value of the wrong type is reported by ok(); the result is not used.
        args.OptionalTriState(1);
        if (!args.ok())
            return args.status();
        if (HRESULT hr = running(c, u"GotoSlide"); FAILED(hr))
            return hr;
        // Looks in the full slide list, so hidden slides count. With slide 2 hidden, index 3 is
        // still the third slide of the presentation, though its show position is 2.
        Slide* target = window_->presentation()->slides().At(index);
        if (!target)
            return detail::OutOfRange(c, u"SlideShowView.GotoSlide");
        GotoSlide(*target);
        return S_OK;
    });
}

// Lists the slides that count for the show position. A hidden slide is left out unless it is the
// current one, which GotoSlide makes possible; without that exception the current slide would have
// no position and Next no starting point.
std::vector<Slide*> SlideShowView::Shown() const {
    std::vector<Slide*> shown;
    if (!window_ || !window_->presentation())
        return shown;
    for (const auto& slide : window_->presentation()->slides().items())
        if (!slide->hidden() || slide->slideId() == currentId_)
            shown.push_back(slide.get());
    return shown;
}

Slide* SlideShowView::slide() const {
    if (atEnd_ || !window_ || !window_->presentation())
        return nullptr;
    return window_->presentation()->slides().FindBySlideId(currentId_);
}

Slide* SlideShowView::lastSlideViewed() const {
    if (!window_ || !window_->presentation() || lastViewedId_ == 0)
        return nullptr;
    return window_->presentation()->slides().FindBySlideId(lastViewedId_);
}

// On the end screen the position is one past the last slide shown.
std::int32_t SlideShowView::CurrentShowPosition() const {
    // Take slides A, B and C with B hidden. On C the list is A, C and the position is 2; on the
    // end screen it is 3. After going to B the list is A, B, C and the position is 2. A deleted
    // current slide gives 0.
    const auto shown = Shown();
    if (atEnd_)
        return static_cast<std::int32_t>(shown.size()) + 1;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i]->slideId() == currentId_)
            return static_cast<std::int32_t>(i + 1);
    return 0;
}

// A null slide means the end screen. currentId_ then keeps the last slide, so Shown still counts
// it.
void SlideShowView::MoveTo(Slide* slide) {
    // Leaving the end screen does not count as leaving a slide, so lastViewedId_ keeps the slide
    // shown before the end.
    if (!atEnd_ && currentId_ != 0)
        lastViewedId_ = currentId_;
    atEnd_ = slide == nullptr;
    if (slide)
        currentId_ = slide->slideId();
    // Raised after the state has changed, so a handler reading the view sees the new slide. The
    // end screen raises nothing.
    if (window_ && window_->application() && window_->application()->events().slideShowNextSlide && slide)
        window_->application()->events().slideShowNextSlide(*window_);
}

// Sets the state directly instead of calling MoveTo, so no event is raised here and no slide
// counts as viewed yet.
void SlideShowView::Start(Slide& first) {
    currentId_ = first.slideId();
    lastViewedId_ = 0;
    atEnd_ = false;
}

// Goes from the last slide to the end screen, and from the end screen out of the show.
void SlideShowView::Next() {
    if (atEnd_) {
        Exit();
        return;
    }
    const auto shown = Shown();
    // If the current slide has been deleted, nothing is found and the show moves to the end
    // screen.
    auto it = std::find_if(shown.begin(), shown.end(), [&](Slide* s) { return s->slideId() == currentId_; });
    if (it != shown.end())
        ++it;
    // Shown admits a hidden slide only if its id is the current one, so this loop matters only
    // when a following slide carries that same id.
    while (it != shown.end() && (*it)->hidden())
        ++it;
    MoveTo(it == shown.end() ? nullptr : *it);
}

void SlideShowView::Previous() {
    const auto shown = Shown();
    if (atEnd_) {
        // The last entry can be a hidden slide that was current when the show reached its end, so
        // it is passed over.
        auto last = std::find_if(shown.rbegin(), shown.rend(), [](Slide* s) { return !s->hidden(); });
        if (last != shown.rend())
            MoveTo(*last);
        return;
    }
    auto it = std::find_if(shown.begin(), shown.end(), [&](Slide* s) { return s->slideId() == currentId_; });
    // On the first slide the loop does not run and the show stays put. If the current slide is
    // gone, the search starts from the end and finds the last visible slide. With A, B hidden and
    // C, stepping back from C leads to A.
    while (it != shown.begin()) {
        --it;
        if (!(*it)->hidden()) {
            MoveTo(*it);
            return;
        }
    }
}

// Accepts hidden slides too, and leaves the end screen if the show was on it.
void SlideShowView::GotoSlide(Slide& slide) {
    MoveTo(&slide);
}

void SlideShowView::Exit() {
    if (window_ && window_->application())
        window_->application()->EndSlideShow(window_);
}

// --- SlideShowWindow, SlideShowWindows ------------------------------------------------------------

SlideShowWindow::SlideShowWindow(Application* application, Presentation* presentation, bool fullScreen)
    : DispatchObject("SlideShowWindow"),
      application_(application),
      presentation_(presentation),
      fullScreen_(fullScreen),
      view_(Make<SlideShowView>(this)) {
    detail::ChildProperty<SlideShowView>(*this, "View", [this] { return view_.get(); });
    detail::ObjectProperty(*this, "Presentation", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!presentation_)
            return *error = detail::ObjectGone(c, u"SlideShowWindow.Presentation"), nullptr;
        return presentation_->dispatch();
    });
    // IsFullScreen is a Long holding msoTrue or msoFalse.
    detail::LongProperty(*this, "IsFullScreen", [this] { return fullScreen_ ? msoTrue : msoFalse; });
}

// The view has only a raw pointer to its window, and a client may hold the view longer, so the
// link is cut here.
SlideShowWindow::~SlideShowWindow() {
    view_->Detach();
}

// Cuts a window off from its show. Clients may still hold it; its Presentation member then answers
// with an error instead of reaching a closed presentation.
void SlideShowWindow::End() {
    presentation_ = nullptr;
    application_ = nullptr;
}

SlideShowWindows::SlideShowWindows() : DispatchObject("SlideShowWindows") {
    detail::LongProperty(*this, "Count", [this] { return detail::CountOf(items_); });
    AddMethod("Item", [this](const Invocation& c) {
        return detail::ItemByIndex(c, items_, u"SlideShowWindows.Item");
    });
}

SlideShowWindows::~SlideShowWindows() {
    for (auto& window : items_)
        window->End();
}

// Only takes the window off the list; it does not call End. A window that is not listed is
// ignored.
void SlideShowWindows::Remove(SlideShowWindow* window) {
    std::erase_if(items_, [&](const Ref<SlideShowWindow>& w) { return w.get() == window; });
}

// --- SlideShowSettings ----------------------------------------------------------------------------

SlideShowSettings::SlideShowSettings(Presentation* presentation)
    : DispatchObject("SlideShowSettings"), presentation_(presentation) {
    detail::LongProperty(
        *this, "ShowType", [this] { return showType_; },
        [this](const Invocation& c, std::int32_t type) {
            if (type < ppShowTypeSpeaker || type > ppShowTypeKiosk)
                return detail::OutOfRange(c, u"SlideShowSettings.ShowType");
            showType_ = type;
            return S_OK;
        });
    detail::TriStateProperty(
        *this, "ShowPresenterView", [this] { return showPresenterView_ ? msoTrue : msoFalse; },
        [this](bool show) { showPresenterView_ = show; });
    detail::LongProperty(
        *this, "RangeType", [this] { return rangeType_; },
        [this](const Invocation& c, std::int32_t type) {
            if (type < 1 || type > 3)
                return detail::OutOfRange(c, u"SlideShowSettings.RangeType");
            rangeType_ = type;
            return S_OK;
        });
    detail::LongProperty(
        *this, "StartingSlide", [this] { return startingSlide_; },
        [this](const Invocation& c, std::int32_t index) {
            // Only the lower limit is checked here, as the number of slides can change before the
            // show starts. Run deals with a number past the last slide.
            if (index < 1)
                return detail::OutOfRange(c, u"SlideShowSettings.StartingSlide");
            startingSlide_ = index;
            return S_OK;
        });
    // Run: a show over the whole presentation (or from StartingSlide for a slide range), starting on its
    // first slide that is not hidden. PowerPoint for Mac also offers the show with and without the presenter
    // view as members of their own.
    AddMethod("Run", [this](const Invocation& c) { return Run(c, u"SlideShowSettings.Run", showPresenterView_); });
    // Both members pass a fixed choice of presenter view and leave the ShowPresenterView setting
    // unchanged.
    AddMethod("RunSlideShow",
              [this](const Invocation& c) { return Run(c, u"SlideShowSettings.RunSlideShow", false); });
    AddMethod("RunPresenter",
              [this](const Invocation& c) { return Run(c, u"SlideShowSettings.RunPresenter", true); });
}

HRESULT SlideShowSettings::Run(const Invocation& c, const char16_t* member, bool presenterView) {
    Arguments args(c, 0);
    if (!args.ok())
        return args.status();
    if (!presentation_ || !presentation_->application())
        return detail::ObjectGone(c, member);
    const auto& slides = presentation_->slides().items();
    // Turns the 1-based slide number into an index when the range type is 2: StartingSlide 3 gives
    // 2. With the other types the stored number is ignored and the search starts at 0.
    const std::size_t from = rangeType_ == 2 ? static_cast<std::size_t>(startingSlide_ - 1) : 0;
    Slide* first = nullptr;
    // Goes forward only. If the starting slide is hidden the next visible one is taken, and if the
    // start lies past the end the loop does not run and the error below follows.
    for (std::size_t i = from; i < slides.size() && !first; ++i)
        if (!slides[i]->hidden())
            first = slides[i].get();
    if (!first)
        return c.RaiseException(E_FAIL, std::u16string(member) + u" : Invalid request. There are no slides to show.");
    lastRunWithPresenterView_ = presenterView;
    // Every show type except ppShowTypeWindow runs full screen.
    auto window = presentation_->application()->StartSlideShow(*presentation_, *first, showType_ != ppShowTypeWindow);
    return c.ReturnDispatch(window.get());
}

}  // namespace tavit::standins::powerpoint
