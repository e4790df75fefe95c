/*
 * Checks how a slide show's walls are built, registered, attached to PowerPoint's views, sent
 * messages and torn down. Building a manager creates a web view and a coordinator for the main
 * wall, and for the presenter wall too if a mirror view exists; the coordinators go into a
 * registry under the presentation's key. Showing and hiding only attach and detach the hosting
 * views, so the loaded pages survive. Messages go through a wall to the page, and the tests run
 * the loop before reading the scripts. Cleanup empties the registry, so each manager's case ends
 * with it or checks it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "WallsFixture.h"
#include "tavit/addin/core/Addin.h"
#include "tavit/addin/walls/WallManager.h"
#include "tavit/addin/walls/WallWebView.h"
#include "tavit/addin/webview/WallHostApi.h"

namespace tavit::addin::walls::testing {
namespace {

using platform::view::LayoutConstraint;
using Attribute = LayoutConstraint::Attribute;

class WallManagerTest : public WallsTest {
  protected:
    std::unique_ptr<WallManager> makeManager(bool presenterWallEnabled) {
        return std::make_unique<WallManager>(kKey, slideShowView_, delegate_, 16.0F / 9.0F, kWallUrl,
                                             presenterWallEnabled, wallEnvironment(), viewUtils_);
    }

    // Left null, since the cases that go through makeManager never need the page's questions
    // answered. The last case gets a real delegate from WallManager::forShow instead.
    std::shared_ptr<webview::WallHostApiDelegate> delegate_;
};

TEST_F(WallManagerTest, BuildsAndLoadsThePresenterWallUnderItsKeyEvenWithTheFlagOffAndAttachesItOnlyOnceOn) {
    // Has to be in place before the manager is built: the presenter wall is made along with the
    // manager, as the two registry entries right after it show.
    mirror_ = platform::view::make_view("PPTPresenterMirrorView");
    const std::size_t logStart = logOf("WallManager").size();
    auto manager = makeManager(false);

    ASSERT_EQ(registry_.size(), 2U);
    EXPECT_EQ(registry_.find("Deck.pptx"), manager->mainCoordinator());
    const auto presenter = registry_.find("Deck.pptx_presenter");
    ASSERT_TRUE(presenter);
    EXPECT_EQ(presenter, manager->presenterCoordinator());
    // The "_presenter" suffix belongs to the registry key alone. Both walls name the same player,
    // so the id used to find it must stay without the suffix.
    EXPECT_EQ(presenter->playerPresentationId(), "Deck.pptx");
    EXPECT_EQ(manager->mainCoordinator()->playerPresentationId(), "Deck.pptx");
    EXPECT_EQ(presenter->role(), webview::WallRole::presenter);
    EXPECT_EQ(manager->mainCoordinator()->role(), webview::WallRole::main);
    // One web view per wall, each loading the same address once: the hosting views' web views took the
    // manager's coordinators.
    ASSERT_EQ(webViews_.size(), 2U);
    for (const auto& view : webViews_) {
        ASSERT_EQ(view->loads.size(), 1U);
        EXPECT_EQ(view->loads[0].url, kWallUrl);
    }
    EXPECT_EQ(lines("WallManager", Level::info, logStart),
              std::vector<std::string>{"Created presenter wall for mirror view"});
    EXPECT_EQ(manager->presenterWallHost()->identifier(), "TavitAddin_PresenterWallHostingView");

    // The wall exists and its page is loaded, but with the flag off showing it does nothing.
    // Turning the flag on does not attach it either; that takes another call to showPresenterWall.
    manager->showPresenterWall();
    EXPECT_EQ(manager->presenterWallHost()->superview(), nullptr);
    manager->setPresenterWallEnabled(true);
    manager->showPresenterWall();
    EXPECT_EQ(manager->presenterWallHost()->superview(), mirror_.get());
    EXPECT_EQ(mirror_->constraints().size(), 4U);

    manager->cleanup();
    EXPECT_EQ(registry_.size(), 0U);
    EXPECT_EQ(manager->presenterWallHost()->superview(), nullptr);
    // The script handlers must go as well as the registry entries, so that a page still alive
    // cannot call into a wall that has been cleaned up.
    for (const auto& view : webViews_) {
        EXPECT_FALSE(view->controller.has_handler("WallHostApi"));
    }
    // Releasing the manager dismantles the web views again, which is harmless.
    manager.reset();
    EXPECT_EQ(registry_.size(), 0U);
}

TEST_F(WallManagerTest, WithoutAMirrorViewThereIsNoPresenterWallAndTheLogSaysWhy) {
    // With the flag on, the log blames the missing mirror view. With it off, the flag is named,
    // although a mirror view would have led to a wall being built even then.
    for (const auto& [enabled, line] :
         {std::tuple{true, "No presenter mirror view found, skipping presenter wall"},
          std::tuple{false, "Presenter wall disabled by feature flag"}}) {
        const std::size_t logStart = logOf("WallManager").size();
        auto manager = makeManager(enabled);
        EXPECT_EQ(manager->presenterCoordinator(), nullptr);
        EXPECT_EQ(manager->presenterWall(), nullptr);
        EXPECT_EQ(registry_.find("Deck.pptx_presenter"), nullptr);
        // Both calls must be harmless without a presenter wall, and silent: the log check below
        // still expects the one line from construction.
        manager->showPresenterWall();
        manager->hidePresenterWall();
        EXPECT_EQ(lines("WallManager", Level::info, logStart), std::vector<std::string>{line});
        // Both rounds use the same key, so the first manager's entry is removed before the second
        // one registers.
        manager->cleanup();
    }
}

TEST_F(WallManagerTest, ShowingTwiceAttachesOnceWithFourEdgeConstraintsAndHidingGivesTheKeyboardBack) {
    auto manager = makeManager(false);
    const auto host = manager->mainWallHost();
    EXPECT_EQ(host->identifier(), "TavitAddin_MainWallHostingView");
    // Must be off for a view placed by constraints; otherwise AppKit derives constraints from the
    // frame, and these can conflict with the four edges.
    EXPECT_FALSE(host->translates_autoresizing_mask());

    manager->showMainWall();
    manager->showMainWall();
    ASSERT_EQ(slideShowView_->subviews().size(), 1U);
    EXPECT_EQ(slideShowView_->subviews().back(), host);
    const auto* hosted = host.get();
    const auto* view = slideShowView_.get();
    // The constraints are compared by view address, order and constant. All constants are 0, so
    // the wall covers the slide show view exactly, and a second set from the repeated call would
    // make the comparison fail.
    const std::vector<LayoutConstraint> edges{
        {hosted, Attribute::top, LayoutConstraint::Relation::equal, view, Attribute::top, 0},
        {hosted, Attribute::bottom, LayoutConstraint::Relation::equal, view, Attribute::bottom, 0},
        {hosted, Attribute::left, LayoutConstraint::Relation::equal, view, Attribute::left, 0},
        {hosted, Attribute::right, LayoutConstraint::Relation::equal, view, Attribute::right, 0},
    };
    EXPECT_EQ(slideShowView_->constraints(), edges);

    manager->hideMainWall();
    EXPECT_EQ(host->superview(), nullptr);
    EXPECT_TRUE(slideShowView_->constraints().empty());
    // The wall's web view may have held the keyboard, so hiding hands it back to the slide show
    // view; otherwise key presses might not reach the show.
    EXPECT_EQ(showWindow_->first_responder.lock(), slideShowView_);

    // Also when the wall was not attached.
    showWindow_->first_responder.reset();
    manager->hideMainWall();
    EXPECT_EQ(showWindow_->first_responder.lock(), slideShowView_);

    // The page stays: showing again shows the same web view, loaded once.
    manager->showMainWall();
    EXPECT_EQ(slideShowView_->subviews().back(), host);
    EXPECT_EQ(webViews_.front()->loads.size(), 1U);
    manager->cleanup();
}

TEST_F(WallManagerTest, TheWallsPostThePositionIntoTheirPages) {
    mirror_ = platform::view::make_view("PPTPresenterMirrorView");
    auto manager = makeManager(true);
    manager->mainWall().postNavigatedOnTimeline("256@1", 2);
    ASSERT_NE(manager->presenterWall(), nullptr);
    manager->presenterWall()->postNavigatedOnTimeline("256@1", 2);
    loop_.run_until_idle();
    // One script per web view shows that each wall posts to its own page, and that neither message
    // went to both.
    for (const auto& view : webViews_) {
        ASSERT_EQ(view->scripts.size(), 1U);
        EXPECT_NE(view->scripts[0].find("navigatedOnTimeline"), std::string::npos);
        EXPECT_NE(view->scripts[0].find("256@1"), std::string::npos);
    }
    manager->cleanup();
}

TEST_F(WallManagerTest, EachWallPostsTheControlBarsCommandsIntoItsOwnPage) {
    mirror_ = platform::view::make_view("PPTPresenterMirrorView");
    auto manager = makeManager(true);
    manager->mainWall().postControlMessage(webview::SetQaVisibleControlMessage{std::nullopt, true});
    ASSERT_NE(manager->presenterWall(), nullptr);
    manager->presenterWall()->postControlMessage(webview::RestoreQuestionControlMessage{});
    loop_.run_until_idle();
    ASSERT_EQ(webViews_.size(), 2U);
    // Gathered into one list because the test does not rely on which web view belongs to which
    // wall.
    std::vector<std::string> posted;
    for (const auto& view : webViews_) {
        ASSERT_EQ(view->scripts.size(), 1U);
        EXPECT_NE(view->scripts[0].find("presenterViewControlBar"), std::string::npos);
        posted.push_back(view->scripts[0]);
    }
    // One page heard the Q&A switched on, the other the restore; neither heard both.
    const auto heard = [&](const std::string& subtype) {
        // Counts the pages whose script mentions the subtype: 1 means that the command reached a
        // single page, 2 that it leaked into the other, 0 that it was lost.
        return std::count_if(posted.begin(), posted.end(), [&](const std::string& script) {
            return script.find(subtype) != std::string::npos;
        });
    };
    EXPECT_EQ(heard("setQaVisible"), 1);
    EXPECT_EQ(heard("restoreQuestion"), 1);
    manager->cleanup();
}

TEST_F(WallManagerTest, AWallWebViewReusesARegisteredCoordinatorAndOtherwiseRegistersAndLoadsItsOwn) {
    const WallEnvironment environment = wallEnvironment();
    const WallWebView first{"Other.pptx", std::nullopt, {}, std::string(kWallUrl)};
    const auto made = first.makeCoordinator(environment);
    EXPECT_EQ(registry_.find("Other.pptx"), made);
    EXPECT_EQ(made->role(), webview::WallRole::main);
    EXPECT_EQ(made->playerPresentationId(), "Other.pptx");
    ASSERT_EQ(webViews_.size(), 1U);
    EXPECT_EQ(webViews_[0]->loads.size(), 1U);

    // The registry already holds a coordinator for this key, so it is returned as it is. A second
    // web view would load the page again and lose its state.
    const auto again = first.makeCoordinator(environment);
    EXPECT_EQ(again, made);
    EXPECT_EQ(webViews_.size(), 1U);
    EXPECT_EQ(webViews_[0]->loads.size(), 1U);

    // Dismantling drops the registry entry only while it is still this coordinator's.
    const auto newer =
        WallWebViewCoordinator::make("Other.pptx", std::nullopt, {}, webview::WallRole::main, environment);
    // Takes over the key from `made`, which is the state left behind when a new wall replaces one
    // whose view has not been dismantled yet.
    registry_.set("Other.pptx", newer);
    // The late teardown of the older wall finds `newer` under the key and leaves it there.
    // Removing by key alone would unregister a wall still in use. The second call finds its own
    // coordinator and removes it.
    WallWebView::dismantleNSView(*made);
    EXPECT_EQ(registry_.find("Other.pptx"), newer);
    WallWebView::dismantleNSView(*newer);
    EXPECT_EQ(registry_.find("Other.pptx"), nullptr);
}

TEST_F(WallManagerTest, AShowsWallsJoinTheControllersMapAndTheirDelegateFindsThePlayerOnceItExists) {
    // Declared before the registry built on it, so it is destroyed later. The registry stores its
    // entries in this map, which is why both show the same coordinator below.
    core::WallCoordinators controllers;
    WallCoordinatorRegistry registry(controllers);
    const WallEnvironment environment = wallEnvironment(registry);
    // Looks in the map on each call instead of capturing a player, because the walls are made
    // before the player exists. Until then it returns null.
    auto player = [this]() -> std::shared_ptr<core::PresentationPlayer> {
        const auto found = players_.find(kKey);
        return found == players_.end() ? nullptr : found->second;
    };
    core::WallManagerSetup setup{.presentationId = kKey,
                                 .slideShowView = slideShowView_,
                                 .aspectRatio = 4.0F / 3.0F,
                                 .wallUrl = *platform::url::Url::parse(kWallUrl),
                                 .presenterWallEnabled = false,
                                 .nativePresentationId = 42,
                                 .oAuth2 = nullptr,
                                 .player = player,
                                 .wallCoordinator = &controllers};
    const auto manager = WallManager::forShow(std::move(setup), environment, {}, viewUtils_);

    ASSERT_EQ(controllers.size(), 1U);
    EXPECT_EQ(controllers.at(kKey), manager->mainCoordinator());
    EXPECT_EQ(registry.find(kKey), manager->mainCoordinator());
    ASSERT_EQ(webViews_.size(), 1U);
    ASSERT_EQ(webViews_.front()->loads.size(), 1U);
    EXPECT_EQ(webViews_.front()->loads[0].url, kWallUrl);
    // The manager keeps the delegate its page's host API holds weakly.
    const auto hostApi =
        std::dynamic_pointer_cast<webview::WallHostApi>(manager->mainCoordinator()->hostApi());
    ASSERT_TRUE(hostApi);
    const auto delegate = std::dynamic_pointer_cast<WallHostApiDelegateReal>(hostApi->delegate());
    ASSERT_TRUE(delegate);
    // Without a player the step is dropped, not kept for later: after the player is added, the
    // list below holds one "next", from the second call.
    delegate->navigateTimelineNext();
    EXPECT_TRUE(calls_.empty());
    addPlayer();
    delegate->navigateTimelineNext();
    EXPECT_EQ(calls_, (std::vector<std::string>{"next"}));

    manager->cleanup();
    // The map belongs to the caller and outlives the manager, so cleanup has to take the wall out
    // of it.
    EXPECT_TRUE(controllers.empty());
}

}  // namespace
}  // namespace tavit::addin::walls::testing
