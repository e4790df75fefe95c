/*
 * Steps, ends and queries a running slide show through NativeBridge, and checks how long the
 * add-in holds its reference to the show's window. The fixture starts a show over three slides.
 * The tests hand the window's IUnknown to the bridge and then compare three things: the show's own
 * state, the records in log_ and the window's reference count. Work meant for the main executor is
 * queued on a hand-driven loop and happens only when a test runs that loop, so a release still
 * waiting there can be told from one that is done.
 */
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <thread>

#include "BridgeFixture.h"
#include "tavit/addin/bridges/ComWrapper.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/native/exports/SlideShowNatives.h"

namespace tavit::addin::bridges::testing {
namespace {

using ::testing::IsEmpty;

// A show running over the registered deck of three slides (SlideIDs 256 to 258), on its first slide.
class SlideShowNavigationTest : public BridgeDeckTest {
  protected:
    void SetUp() override {
        BridgeDeckTest::SetUp();
        // The slides have to exist before the show starts, because the show is given its first
        // slide by position. At counts from 1, so At(3) is the last of the three.
        for (int i = 0; i < 3; ++i)
            deck->slides().Append();
        show = app->StartSlideShow(*deck, *deck->slides().At(1));
    }
    void TearDown() override {
        // The show's reference is dropped before the base fixture takes down the rest.
        show.reset();
        BridgeDeckTest::TearDown();
    }

    // What PowerPoint hands the add-in at the show's start.
    IUnknown* window() { return show->dispatch(); }
    // Reads the show's own view instead of asking the bridge, so a navigation check does not rest
    // on the bridge's query being right.
    std::int32_t onScreen() { return show->view().slide()->slideId(); }

    // Runs `work` as main-executor work, as the add-in's main-actor code runs.
    template <typename F>
    void onMain(F work) {
        // Posting only queues the work; running the loop executes it before onMain returns. That
        // is why callers can capture their locals by reference.
        loop.post(std::move(work));
        loop.run_until_idle();
    }

    platform::async::ManualMainLoop loop;
    ppt::Ref<ppt::SlideShowWindow> show;
};

// The show goes 256, 257, 258 and back to 257, so the two queries see 256 first and 257 last.
TEST_F(SlideShowNavigationTest, TheShowIsReadAndSteppedThroughItsWindow) {
    EXPECT_EQ(NativeBridge::getSlideShowCurrentSlideId(window()), 256);
    NativeBridge::navigateSlideShowNext(window());
    EXPECT_EQ(onScreen(), 257);
    NativeBridge::navigateSlideShowNext(window());
    NativeBridge::navigateSlideShowPrevious(window());
    EXPECT_EQ(NativeBridge::getSlideShowCurrentSlideId(window()), 257);

    // One debug record per query; the commands say nothing when they work.
    const std::vector<Record> records = log_.records();
    // An ASSERT, since the code below indexes records[0] and records[1].
    ASSERT_EQ(records.size(), 2u);
    for (const Record& record : records) {
        EXPECT_EQ(record.level, Level::debug);
        EXPECT_EQ(record.function, "getSlideShowCurrentSlideId(slideShowWindow:)");
        EXPECT_THAT(record.metadata, IsEmpty());
    }
    EXPECT_EQ(records[0].message, "Current slideshow slide ID: 256");
    EXPECT_EQ(records[1].message, "Current slideshow slide ID: 257");

    NativeBridge::exitSlideShow(window());
    EXPECT_TRUE(show->ended());
    EXPECT_THAT(app->slideShowWindows().items(), IsEmpty());
    EXPECT_EQ(log_.records().size(), 2u);
}

TEST_F(SlideShowNavigationTest, AWindowWithoutAViewIsLoggedByEachMethod) {
    // The show itself keeps running and only its View property yields null, so exitSlideShow has
    // nothing to act on and the show must not be ended afterwards.
    show->InjectFault("View", ppt::Fault::ReturnNullDispatch());
    EXPECT_EQ(NativeBridge::getSlideShowCurrentSlideId(window()), std::nullopt);
    NativeBridge::exitSlideShow(window());
    NativeBridge::navigateSlideShowNext(window());
    NativeBridge::navigateSlideShowPrevious(window());
    EXPECT_FALSE(show->ended());

    // The rows stand in the order of the four calls above, because records are matched to them by
    // index.
    const struct {
        const char* message;
        const char* function;
    } expected[] = {
        {"Failed to get current slideshow slide id.", "getSlideShowCurrentSlideId(slideShowWindow:)"},
        {"Unable to exit the slideshow.", "exitSlideShow(slideShowWindow:)"},
        {"Unable to navigate next in the slideshow.", "navigateSlideShowNext(slideShowWindow:)"},
        {"Unable to navigate previous in the slideshow.", "navigateSlideShowPrevious(slideShowWindow:)"},
    };
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expected[i].function);
        EXPECT_EQ(records[i].level, Level::error);
        EXPECT_EQ(records[i].message,
                  std::string(expected[i].message) + " HRESULT=E_SLIDESHOW_NO_VIEW (0x80040209)");
        EXPECT_EQ(records[i].function, expected[i].function);
        EXPECT_EQ(records[i].metadata,
                  (platform::log::Metadata{{"HResult", std::string("E_SLIDESHOW_NO_VIEW (0x80040209)")}}));
    }
}

TEST_F(SlideShowNavigationTest, ASuccessCodeOtherThanSOkIsSuccess) {
    VARIANT positive{};
    positive.vt = VT_ERROR;
    positive.scode = S_FALSE;
    show->view().InjectFault("Next", ppt::Fault::ReturnValue(positive));
    // Confirms that the injected S_FALSE really comes out of the native; otherwise the empty log
    // below would prove nothing about success codes other than S_OK.
    ASSERT_EQ(WallBridge_SlideShowNext_Native(window()), S_FALSE);
    NativeBridge::navigateSlideShowNext(window());
    EXPECT_THAT(log_.records(), IsEmpty());

    // PowerPoint's own failure is logged with its code.
    show->view().InjectFault("Previous", ppt::Fault::RaiseException(E_ACCESSDENIED, std::nullopt, u"No."));
    NativeBridge::navigateSlideShowPrevious(window());
    ASSERT_EQ(log_.records().size(), 1u);
    EXPECT_EQ(log_.records()[0].message,
              "Unable to navigate previous in the slideshow. HRESULT=E_ACCESSDENIED (0x80070005)");
}

TEST_F(SlideShowNavigationTest, TheWrapperHoldsOneReferenceForItsWholeLife) {
    const ULONG before = show->RefCount();
    std::shared_ptr<ComWrapper> wrapper;
    onMain([&] {
        std::optional<RetainedSlideShowWindow> retained = retainSlideShowWindow(window(), loop);
        // A failed ASSERT returns from the lambda only, not from the test, so the wrapper is
        // asserted again outside.
        ASSERT_TRUE(retained);
        EXPECT_EQ(retained->currentSlideId, 256);
        wrapper = std::move(retained->slideShowWindow);
    });
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->pointee(), window());
    EXPECT_EQ(show->RefCount(), before + 1);

    // Navigation goes through the pointee; sharing the wrapper takes no further reference.
    std::shared_ptr<ComWrapper> player = wrapper;
    NativeBridge::navigateSlideShowNext(player->pointee());
    EXPECT_EQ(onScreen(), 257);
    EXPECT_EQ(show->RefCount(), before + 1);

    // The reference goes with the last owner, dropped on the main executor: at once.
    wrapper.reset();
    // The second owner still holds the wrapper, so the count stays at before + 1.
    EXPECT_EQ(show->RefCount(), before + 1);
    onMain([&] { player.reset(); });
    EXPECT_EQ(show->RefCount(), before);
}

TEST_F(SlideShowNavigationTest, AWrapperDroppedOffTheMainThreadIsReleasedOnIt) {
    const ULONG before = show->RefCount();
    std::shared_ptr<ComWrapper> wrapper;
    onMain([&] { wrapper = ComWrapper::retain(window(), loop); });
    EXPECT_EQ(show->RefCount(), before + 1);

    // The move into the capture makes the thread the sole owner, so its reset is what destroys the
    // wrapper.
    std::thread elsewhere([owned = std::move(wrapper)]() mutable { owned.reset(); });
    elsewhere.join();
    EXPECT_EQ(show->RefCount(), before + 1) << "released off PowerPoint's main thread";
    // Exactly one task was queued by that drop, and running it gives the reference back.
    EXPECT_EQ(loop.run_until_idle(), 1u);
    EXPECT_EQ(show->RefCount(), before);
}

TEST_F(SlideShowNavigationTest, AFailedIdQueryRetainsNothing) {
    const ULONG before = show->RefCount();
    // On the show's end screen there is no current slide.
    show->view().GotoSlide(*deck->slides().At(3));
    // Stepping past slide 3, the last one, brings up the end screen.
    show->view().Next();
    onMain([&] { EXPECT_FALSE(retainSlideShowWindow(window(), loop).has_value()); });
    EXPECT_EQ(show->RefCount(), before);
    // Nothing is queued either, so the unchanged count does not hide a reference waiting for a
    // later release.
    EXPECT_EQ(loop.run_until_idle(), 0u);
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "Failed to get current slideshow slide id. HRESULT=E_SLIDESHOW_NO_SLIDE (0x8004020A)");
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
