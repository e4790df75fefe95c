// Starting a slide show and moving through it as the add-in's wall and control bar do.
#include <gtest/gtest.h>

#include "AutomationCall.h"

namespace tavit::standins::powerpoint::testing {
namespace {

// Sets up a deck of four slides with SlideIDs 256 to 259, the third hidden, and logs the show's
// events as text in the order they arrive. The handlers capture this, so a Show has to stay where
// it was built: a copy's handlers would still write to the first one's events.
struct Show {
    Ref<Application> app = Make<Application>();
    Ref<Presentation> presentation = app->presentations().Add("/decks/Show.pptx");
    std::vector<std::string> events;
    Show() {
        for (int i = 0; i < 4; ++i)
            presentation->slides().Append();                 // 256 ... 259
        presentation->slides().items()[2]->SetHidden(true);  // 258
        auto& e = app->events();
        e.slideShowBegin = [this](SlideShowWindow&) { events.push_back("begin"); };
        // Reads the slide without asking whether there is one, so it relies on this event not
        // being raised for the end screen.
        e.slideShowNextSlide = [this](SlideShowWindow& w) {
            events.push_back("next " + std::to_string(w.view().slide()->slideId()));
        };
        e.slideShowEnd = [this](Presentation&) { events.push_back("end"); };
    }
};

// For a view that shows a slide. On the end screen reading Slide fails, so the steps below check
// for that case instead of calling this.
std::int32_t CurrentId(IDispatch* view) {
    return Get(Get(view, u"Slide").object(), u"SlideID").Long();
}

TEST_F(ModelTest, RunAndNavigatePassingHiddenSlidesToTheEndScreen) {
    Show show;
    Outcome window = Method(show.presentation->slideShowSettings().dispatch(), u"Run");
    ASSERT_EQ(window.hr, S_OK);
    EXPECT_EQ(Get(window.object(), u"IsFullScreen").Long(), msoTrue);
    EXPECT_EQ(Get(Get(window.object(), u"Presentation").object(), u"FullName").Text(), u"/decks/Show.pptx");
    EXPECT_EQ(Get(show.app->slideShowWindows().dispatch(), u"Count").Long(), 1);
    Outcome view = Get(window.object(), u"View");
    // A plain pointer holds no reference of its own; view stays in scope for as long as v is used.
    IDispatch* v = view.object();

    EXPECT_EQ(CurrentId(v), 256);
    EXPECT_EQ(Get(v, u"LastSlideViewed").hr, DISP_E_EXCEPTION) << "nothing was viewed before the first slide";
    // Each row is the state after its action. Positions count only the slides shown: 259 is the
    // fourth slide of the deck but has position 3, and the end screen comes one after it at 4. The
    // end screen is no slide, so going back from it to 259 leaves 259 as the last one viewed.
    struct Step {
        const char* action;
        std::int32_t position;
        std::int32_t slideId;  // 0: the end screen, without a slide
        std::int32_t lastViewed;
    } steps[] = {
        {"Next", 2, 257, 256}, {"Next", 3, 259, 257},  // 258 is hidden
        {"Next", 4, 0, 259},   {"Previous", 3, 259, 259}, {"Previous", 2, 257, 259},
    };
    // The rows build on one another: each action starts where the one before left the view.
    for (const Step& step : steps) {
        ASSERT_EQ(Method(v, ToU16(step.action)).hr, S_OK) << step.action;
        EXPECT_EQ(Get(v, u"CurrentShowPosition").Long(), step.position) << step.action;
        if (step.slideId == 0) {
            EXPECT_EQ(Get(v, u"Slide").hr, DISP_E_EXCEPTION);
        } else {
            EXPECT_EQ(CurrentId(v), step.slideId);
        }
        EXPECT_EQ(Get(Get(v, u"LastSlideViewed").object(), u"SlideID").Long(), step.lastViewed);
    }
    // GotoSlide takes the slide's index in the presentation and may show a hidden slide.
    EXPECT_EQ(Method(v, u"GotoSlide", {I4(3)}).hr, S_OK);
    // Index 3 is the hidden slide that Next passed over.
    EXPECT_EQ(CurrentId(v), 258);
    // The deck has four slides, so index 5 is refused; the event log below shows no entry for it.
    EXPECT_EQ(Method(v, u"GotoSlide", {I4(5)}).hr, DISP_E_EXCEPTION);

    // Exit takes the window out of the collection, while the objects held here can still be called
    // and answer with an error.
    EXPECT_EQ(Method(v, u"Exit").hr, S_OK);
    EXPECT_EQ(Get(show.app->slideShowWindows().dispatch(), u"Count").Long(), 0);
    EXPECT_EQ(Method(v, u"Next").hr, DISP_E_EXCEPTION) << "the show is over";
    EXPECT_EQ(Get(window.object(), u"Presentation").hr, DISP_E_EXCEPTION);
    // 259 appears twice, reached by Next from 257 and by Previous from the end screen, which adds
    // no entry itself. Previous and GotoSlide raise the same event as Next.
    EXPECT_EQ(show.events, (std::vector<std::string>{"begin", "next 256", "next 257", "next 259", "next 259",
                                                     "next 257", "next 258", "end"}));
}

TEST_F(ModelTest, NextOnTheEndScreenEndsTheShow) {
    Show show;
    IDispatch* settings = show.presentation->slideShowSettings().dispatch();
    // Set before Run, which takes the kind of window from the settings.
    EXPECT_EQ(Put(settings, u"ShowType", I4(ppShowTypeWindow)).hr, S_OK);
    Outcome window = Method(settings, u"Run");
    EXPECT_EQ(Get(window.object(), u"IsFullScreen").Long(), msoFalse);
    // The presentation hands out the very object that Run returned, compared here by pointer.
    EXPECT_EQ(Get(show.presentation->dispatch(), u"SlideShowWindow").object(), window.object());
    Outcome view = Get(window.object(), u"View");
    // Index 4 is the last slide, so a single Next reaches the end screen.
    EXPECT_EQ(Method(view.object(), u"GotoSlide", {I4(4)}).hr, S_OK);
    EXPECT_EQ(Method(view.object(), u"Next").hr, S_OK);
    // Done is still a running show: the next call of Next succeeds and closes it, whereas Next
    // after Exit fails in the test above.
    EXPECT_EQ(Get(view.object(), u"State").Long(), ppSlideShowDone);
    EXPECT_EQ(Method(view.object(), u"Next").hr, S_OK);
    EXPECT_TRUE(show.app->slideShowWindows().items().empty());
    EXPECT_EQ(show.events.back(), "end");
    EXPECT_EQ(Get(show.presentation->dispatch(), u"SlideShowWindow").hr, DISP_E_EXCEPTION);
}

TEST_F(ModelTest, ExecuteMsoStartsTheShowOnTheSlideOfTheActiveWindow) {
    Show show;
    IDispatch* commandBars = Get(show.app->dispatch(), u"CommandBars").object();
    // Slide 2 has SlideID 257, so a show that wrongly began at the first slide would be told apart
    // by 256.
    show.app->activeWindow()->view().GotoSlide(2);
    EXPECT_EQ(Method(commandBars, u"ExecuteMso", {Str(u"SlideShowFromCurrent")}).hr, S_OK);
    ASSERT_EQ(show.app->slideShowWindows().items().size(), 1u);
    EXPECT_EQ(show.app->slideShowWindows().items()[0]->view().slide()->slideId(), 257);

    EXPECT_EQ(Method(commandBars, u"ExecuteMso", {Str(u"NoSuchCommand")}).hr, DISP_E_EXCEPTION);
    // Disabling refuses the command but leaves the show started above running, which the removal
    // further down needs.
    show.app->commandBars().SetEnabled("SlideShowFromCurrent", false);
    EXPECT_EQ(Method(commandBars, u"ExecuteMso", {Str(u"SlideShowFromCurrent")}).hr, DISP_E_EXCEPTION);

    // Closing the presentation ends its show; with nothing open the command is refused.
    show.app->commandBars().SetEnabled("SlideShowFromCurrent", true);
    // With the command enabled again, the refusal after this can only come from there being no
    // open presentation.
    show.app->presentations().Remove(show.presentation.get());
    EXPECT_TRUE(show.app->slideShowWindows().items().empty());
    EXPECT_EQ(Method(commandBars, u"ExecuteMso", {Str(u"SlideShowFromCurrent")}).hr, DISP_E_EXCEPTION);
}

TEST_F(ModelTest, RunRefusesAPresentationWithoutSlidesToShow) {
    auto app = Make<Application>();
    auto presentation = app->presentations().Add("/decks/Empty.pptx");
    Outcome run = Method(presentation->slideShowSettings().dispatch(), u"Run");
    EXPECT_EQ(run.hr, DISP_E_EXCEPTION);
    // The failure has to carry a text for the caller as well as the code, and leaves no window
    // behind.
    EXPECT_FALSE(run.Description().empty());
    EXPECT_TRUE(app->slideShowWindows().items().empty());
}

}  // namespace
}  // namespace tavit::standins::powerpoint::testing
