/*
 * Drives the slide show entry points against a fake PowerPoint object model and checks the codes
 * and result structs they give back. The fixture first connects the application and then registers
 * a deck, because the begin call reports an id only for a registered presentation and the start
 * call is given no object, so it depends on the connection. Tests move the fake show or inject a
 * fault into one of its members, call a native with the object's raw pointer, and compare the
 * result with the fake's own state. Strings in a result belong to the caller, so the tests free
 * them.
 */
#include "tavit/native/exports/SlideShowNatives.h"

#include <gmock/gmock.h>

#include "NativeFixture.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::native::testing {
namespace {

// A connected add-in with one registered deck of three slides on a 960×540 page.
class SlideShowNativesTest : public NativeTest {
  protected:
    // The order matters: connect, then open. A failed ASSERT returns from here at once, so deckId
    // keeps its 0 unless registration succeeded.
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        deck = app->presentations().Add("/Users/p/Show.pptx");
        for (int i = 0; i < 3; ++i)
            deck->slides().Append();
        HostInfoResult info{};
        ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
        // The three host strings are allocated for the caller and are not needed here, so they are
        // freed straight away.
        for (char* text : {info.name, info.version, info.build})
            std::free(text);
        std::uint64_t id = 0;
        ASSERT_EQ(Bridge_OnPresentationOpenNative(deck->unknown(), &id), S_OK);
        deckId = id;
    }
    // The deck is closed and the add-in disconnected while the fake objects are still alive; only
    // then are the references dropped, the application last. The return codes are ignored because
    // a test may already have disconnected by itself.
    void TearDown() override {
        Bridge_OnPresentationCloseNative(deck->unknown(), false);
        Bridge_OnDisconnectionNative();
        show.reset();
        deck.reset();
        app.reset();
        NativeTest::TearDown();
    }

    // slideIndex counts from 1 as PowerPoint does, while items() counts from 0: Start(2) opens on
    // items()[1]. The index is not range checked, so it must be 1 to 3 with this deck. The
    // returned pointer is borrowed; the fixture's show member keeps the window alive.
    ppt::SlideShowWindow* Start(int slideIndex = 1) {
        show = app->StartSlideShow(*deck, *deck->slides().items()[static_cast<std::size_t>(slideIndex - 1)]);
        return show.get();
    }

    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
    ppt::Ref<ppt::SlideShowWindow> show;
    // Compared with the ids in results, where 0 stands for a presentation that is not registered.
    std::uint64_t deckId = 0;
};

TEST_F(SlideShowNativesTest, BeginReportsTheShowAndItsPage) {
    Start();
    SlideShowBeginResult result{};
    ASSERT_EQ(Bridge_OnSlideShowBeginNative(show->unknown(), &result), S_OK);
    EXPECT_EQ(result.presentationId, deckId);
    EXPECT_STREQ(result.presentationFullName, "/Users/p/Show.pptx");
    ASSERT_NE(result.windowCaption, nullptr);
    // The expected caption is that of the application's active window, not of the show window
    // passed in.
    EXPECT_STREQ(result.windowCaption, app->activeWindow()->caption().c_str());
    EXPECT_EQ(result.slideWidth, 960.0f);
    EXPECT_EQ(result.slideHeight, 540.0f);
    EXPECT_TRUE(result.isFullScreen);
    std::free(result.presentationFullName);
    std::free(result.windowCaption);
    EXPECT_EQ(Bridge_OnSlideShowBeginNative(show->unknown(), nullptr), E_INVALIDARG);
}

TEST_F(SlideShowNativesTest, BeginKeepsWhatItWroteBeforeAFailure) {
    Start();
    // PageSetup yields a null object, so the call fails at the page size, after the id, name,
    // caption and full screen flag have been filled in.
    deck->InjectFault("PageSetup", ppt::Fault::ReturnNullDispatch());
    SlideShowBeginResult result{};
    EXPECT_EQ(Bridge_OnSlideShowBeginNative(show->unknown(), &result), E_FAIL);
    EXPECT_EQ(result.presentationId, deckId);
    EXPECT_STREQ(result.presentationFullName, "/Users/p/Show.pptx");
    EXPECT_NE(result.windowCaption, nullptr);
    EXPECT_TRUE(result.isFullScreen);
    EXPECT_EQ(result.slideHeight, 0.0f);
    EXPECT_EQ(result.slideWidth, 0.0f);
    // A failure code does not mean there is nothing to free: the strings written before it still
    // belong to the caller.
    std::free(result.presentationFullName);
    std::free(result.windowCaption);
}

TEST_F(SlideShowNativesTest, BeginWithoutAnActiveWindowLeavesTheCaptionNull) {
    auto windowless = app->presentations().Add("/Users/p/Windowless.pptx", /*withWindow=*/false);
    windowless->slides().Append();
    // Making the windowless presentation active leaves the application without an active window to
    // take a caption from. The call must still succeed, with a null caption.
    app->SetActivePresentation(windowless.get());
    std::uint64_t id = 0;
    ASSERT_EQ(Bridge_OnPresentationOpenNative(windowless->unknown(), &id), S_OK);
    auto windowlessShow = app->StartSlideShow(*windowless, *windowless->slides().items()[0]);

    SlideShowBeginResult result{};
    ASSERT_EQ(Bridge_OnSlideShowBeginNative(windowlessShow->unknown(), &result), S_OK);
    EXPECT_EQ(result.windowCaption, nullptr);
    EXPECT_EQ(result.presentationId, id);
    EXPECT_STREQ(result.presentationFullName, "/Users/p/Windowless.pptx");
    EXPECT_EQ(result.slideWidth, 960.0f);
    std::free(result.presentationFullName);
    // TearDown closes only the fixture's deck, so this second registration has to be undone here.
    Bridge_OnPresentationCloseNative(windowless->unknown(), false);
}

// The two events differ for an unknown presentation: begin fails and writes nothing, while end
// succeeds with id 0 and still gives the name.
TEST_F(SlideShowNativesTest, BeginAndEndOfAnUnregisteredPresentation) {
    auto stranger = app->presentations().Add("/Users/p/Stranger.pptx");
    stranger->slides().Append();
    auto strangerShow = app->StartSlideShow(*stranger, *stranger->slides().items()[0]);

    SlideShowBeginResult begin{};
    EXPECT_EQ(Bridge_OnSlideShowBeginNative(strangerShow->unknown(), &begin), DM_E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(begin.presentationId, 0u);
    EXPECT_EQ(begin.presentationFullName, nullptr);
    EXPECT_EQ(begin.windowCaption, nullptr);

    SlideShowEndResult end{};
    // End takes the presentation itself, whereas begin takes the show window.
    ASSERT_EQ(Bridge_OnSlideShowEndNative(stranger->unknown(), &end), S_OK);
    EXPECT_EQ(end.presentationId, 0u);
    EXPECT_STREQ(end.presentationFullName, "/Users/p/Stranger.pptx");
    std::free(end.presentationFullName);

    SlideShowEndResult registered{};
    ASSERT_EQ(Bridge_OnSlideShowEndNative(deck->unknown(), &registered), S_OK);
    EXPECT_EQ(registered.presentationId, deckId);
    std::free(registered.presentationFullName);
}

TEST_F(SlideShowNativesTest, NextSlideReportsThePositionAndTheLastViewedSlide) {
    Start();
    SlideShowNextSlideResult first{};
    ASSERT_EQ(Bridge_OnSlideShowNextSlideNative(show->unknown(), &first), S_OK);
    EXPECT_EQ(first.currentShowPosition, 1);
    EXPECT_EQ(first.slideIndex, 1);
    EXPECT_EQ(first.slideId, deck->slides().items()[0]->slideId());
    EXPECT_EQ(first.lastSlideViewedIndex, -1) << "nothing was viewed before the first slide";
    std::free(first.presentationFullName);

    // Moves the fake show directly; the native called next only reports where it stands, here
    // position 2 with slide 1 as the last viewed.
    show->view().Next();
    SlideShowNextSlideResult second{};
    ASSERT_EQ(Bridge_OnSlideShowNextSlideNative(show->unknown(), &second), S_OK);
    EXPECT_EQ(second.currentShowPosition, 2);
    EXPECT_EQ(second.slideIndex, 2);
    EXPECT_EQ(second.lastSlideViewedIndex, 1);
    EXPECT_STREQ(second.presentationFullName, "/Users/p/Show.pptx");
    std::free(second.presentationFullName);

    EXPECT_EQ(Bridge_OnSlideShowOnNextNative(), E_NOTIMPL);
    EXPECT_EQ(Bridge_OnSlideShowOnPreviousNative(), E_NOTIMPL);
}

TEST_F(SlideShowNativesTest, NavigationCodes) {
    Start();
    EXPECT_EQ(WallBridge_SlideShowNext_Native(show->unknown()), S_OK);
    EXPECT_EQ(show->view().slide(), deck->slides().items()[1].get());
    EXPECT_EQ(WallBridge_SlideShowPrevious_Native(show->unknown()), S_OK);
    EXPECT_EQ(show->view().slide(), deck->slides().items()[0].get());
    EXPECT_EQ(WallBridge_SlideShowGotoSlide_Native(show->unknown(), 3), S_OK);
    EXPECT_EQ(show->view().slide(), deck->slides().items()[2].get());

    // PowerPoint's own error comes back as its code.
    show->view().InjectFault("Next", ppt::Fault::RaiseException(E_ACCESSDENIED, std::nullopt, u"Denied."));
    EXPECT_EQ(WallBridge_SlideShowNext_Native(show->unknown()), E_ACCESSDENIED);

    // A window whose view is gone.
    show->InjectFault("View", ppt::Fault::ReturnNullDispatch());
    // These three share one signature and can go through a loop; GotoSlide takes an index as well
    // and is checked separately.
    for (auto navigate : {WallBridge_SlideShowNext_Native, WallBridge_SlideShowPrevious_Native,
                          WallBridge_SlideShowExit_Native})
        EXPECT_EQ(navigate(show->unknown()), E_SLIDESHOW_NO_VIEW);
    EXPECT_EQ(WallBridge_SlideShowGotoSlide_Native(show->unknown(), 1), E_SLIDESHOW_NO_VIEW);
    SlideShowNextSlideResult next{};
    // The same missing view gives a different code here than from the navigation calls.
    EXPECT_EQ(Bridge_OnSlideShowNextSlideNative(show->unknown(), &next), E_VIEW_NOT_FOUND);
    // Without this the exit below would still find no view and return E_SLIDESHOW_NO_VIEW.
    show->ClearFaults();

    EXPECT_EQ(WallBridge_SlideShowExit_Native(show->unknown()), S_OK);
    EXPECT_TRUE(show->ended());
}

TEST_F(SlideShowNativesTest, CurrentSlideIdWithAndWithoutASlide) {
    Start(2);
    SlideShowPositionResult position{};
    ASSERT_EQ(WallBridge_GetCurrentSlideShowSlideId_Native(show->unknown(), &position), S_OK);
    EXPECT_EQ(position.currentShowPosition, 2);
    EXPECT_EQ(position.slideId, deck->slides().items()[1]->slideId());

    // Past the last slide the show has a position but no current slide.
    show->view().GotoSlide(*deck->slides().items()[2]);
    // From slide 3 of 3, one more step gives position 4, which is why atEnd carries a position
    // although the call fails.
    show->view().Next();
    SlideShowPositionResult atEnd{};
    EXPECT_EQ(WallBridge_GetCurrentSlideShowSlideId_Native(show->unknown(), &atEnd), E_SLIDESHOW_NO_SLIDE);
    EXPECT_EQ(atEnd.currentShowPosition, 4);
    EXPECT_EQ(atEnd.slideId, 0);
    EXPECT_EQ(WallBridge_GetCurrentSlideShowSlideId_Native(show->unknown(), nullptr), E_INVALIDARG);
}

TEST_F(SlideShowNativesTest, StartFromTheCurrentSlideOrByScreenCount) {
    auto* settings = &deck->slideShowSettings();
    // From the current slide: the command runs and the settings are not touched.
    ASSERT_EQ(SidebarBridge_StartSlideShow_Native(true, 2), S_OK);
    ASSERT_EQ(app->slideShowWindows().items().size(), 1u);
    EXPECT_FALSE(settings->lastRunWithPresenterView().has_value());
    // No recorded calls on the settings shows that this path did not go through them, so the
    // screen count of 2 had no effect.
    EXPECT_TRUE(settings->calls().empty());
    app->EndSlideShowsOf(deck.get());

    // From the start: exactly one screen runs the plain show, any other count the presenter view.
    const struct {
        // One screen comes up again after two, so a presenter setting left over from the previous
        // run would be caught. The 0 row shows that the test is "not exactly one" rather than
        // "more than one".
        std::int32_t screens;
        bool presenter;
    } starts[] = {{1, false}, {2, true}, {1, false}, {0, true}, {3, true}};
    for (const auto& start : starts) {
        ASSERT_EQ(SidebarBridge_StartSlideShow_Native(false, start.screens), S_OK);
        // The left side is an optional, and an empty one does not equal false, so the rows
        // expecting false also prove that a show was run.
        EXPECT_EQ(settings->lastRunWithPresenterView(), start.presenter) << start.screens << " screens";
        app->EndSlideShowsOf(deck.get());
    }

    // The command being refused by PowerPoint is not seen: the native still reports success.
    app->commandBars().SetEnabled("SlideShowFromCurrent", false);
    EXPECT_EQ(SidebarBridge_StartSlideShow_Native(true, 1), S_OK);
    // The code is S_OK either way, so only the empty window list shows that no show started.
    EXPECT_TRUE(app->slideShowWindows().items().empty());

    // A show that does not start is a failure.
    settings->InjectFault("RunSlideShow", ppt::Fault::Fails(E_FAIL));
    EXPECT_EQ(SidebarBridge_StartSlideShow_Native(false, 1), E_FAIL);

    Bridge_OnDisconnectionNative();
    // The RunSlideShow fault is still in place, so E_POINTER instead of E_FAIL shows that the call
    // stopped before reaching the settings.
    EXPECT_EQ(SidebarBridge_StartSlideShow_Native(false, 1), E_POINTER);
}

}  // namespace
}  // namespace tavit::native::testing
