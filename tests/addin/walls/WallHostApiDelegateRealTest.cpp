/*
 * Checks what a wall's page gets back from its host API delegate, with and without a presentation
 * player bound to it. Calls on the player and the update check write words into one shared list,
 * `calls_`, so a case can check their order as well as their number. The delegate's asynchronous
 * answers are obtained by spawning each task on the test's loop and running that loop until idle.
 * Without a player the delegate gives empty answers, and just some of its methods log a warning.
 */
#include <gtest/gtest.h>

#include "WallsFixture.h"
#include "tavit/addin/walls/WallHostApiDelegateReal.h"

namespace tavit::addin::walls::testing {
namespace {

class WallHostApiDelegateRealTest : public WallsTest {
  protected:
    // The fixture comes in as a parameter, so the pointer is copied into the coroutine's frame. A
    // coroutine lambda capturing `this` would read its captures from the lambda object, which may
    // be gone by the time the body runs.
    static platform::async::Task<void> updateCheck(WallHostApiDelegateRealTest* test) {
        test->calls_.push_back("update check");
        co_return;
    }

    std::shared_ptr<WallHostApiDelegateReal> makeDelegate() {
        WallHostApiDelegateReal::Shared shared;
        shared.controller.requestAddinUpdate = [this] { return updateCheck(this); };
        // The tag's value is built from both arguments, so a test can see which presentation was
        // asked: name "A" for presentation 42 gives "42:A".
        shared.getPresentationTag = [](std::uint64_t presentation, const std::string& name) {
            return std::optional<std::string>(std::to_string(presentation) + ":" + name);
        };
        return std::make_shared<WallHostApiDelegateReal>(platform::log::Logger("WallHostApiDelegateReal"),
                                                         models::PresentationId{42}, nullptr,
                                                         std::move(shared), commands());
    }

    // Owns the task while awaiting it and writes the result through `out`, which must stay alive
    // until the loop has finished the coroutine.
    template <class T>
    static platform::async::Task<void> store(platform::async::Task<T> task, std::optional<T>* out) {
        *out = co_await std::move(task);
    }
    static platform::async::Task<void> finish(platform::async::Task<void> task, bool* done) {
        co_await std::move(task);
        *done = true;
    }

    // Runs `task` on the loop to its end.
    template <class T>
    T run(platform::async::Task<T> task) {
        std::optional<T> out;
        scope_.spawn(loop_, store(std::move(task), &out));
        loop_.run_until_idle();
        EXPECT_TRUE(out.has_value());
        // A task still waiting when the loop goes idle leaves `out` empty. The check above records
        // the failure, and the default value lets the test go on instead of throwing.
        return out.value_or(T{});
    }
    void run(platform::async::Task<void> task) {
        bool done = false;
        scope_.spawn(loop_, finish(std::move(task), &done));
        loop_.run_until_idle();
        EXPECT_TRUE(done);
    }

    const std::string kNotBound = "The PresentationPlayer is not bound to the Wall Host API.";
};

TEST_F(WallHostApiDelegateRealTest, AnUnboundDelegateAnswersNothingAndWarnsOnlyForThePositionAndTheBarState) {
    const auto delegate = makeDelegate();
    const std::size_t logStart = logOf("WallHostApiDelegateReal").size();
    EXPECT_EQ(run(delegate->getPresentation()), std::nullopt);
    EXPECT_TRUE(lines("WallHostApiDelegateReal", Level::warning, logStart).empty());
    EXPECT_EQ(run(delegate->getPresentationPosition()), std::nullopt);
    delegate->navigateTimelineNext();
    delegate->markPollTimerExpired();
    run(delegate->questionAdded({7}));
    run(delegate->syncControlBarState({}));
    EXPECT_TRUE(calls_.empty());
    // Six calls give two warnings: the presentation, the timeline step, the expired timer and the
    // added question are dropped silently.
    EXPECT_EQ(lines("WallHostApiDelegateReal", Level::warning, logStart),
              (std::vector<std::string>{"Unable to get the presentation position: " + kNotBound,
                                        "Unable to sync control bar state: " + kNotBound}));
}

TEST_F(WallHostApiDelegateRealTest, ABoundPlayerGivesThePresentationItsPositionAndTheNextStep) {
    const auto delegate = makeDelegate();
    auto player = addPlayer();
    delegate->setPresentationPlayer(player);
    const std::size_t logStart = logOf("WallHostApiDelegateReal").size();
    // No slide on screen yet: no position, and no warning either.
    EXPECT_EQ(run(delegate->getPresentationPosition()), std::nullopt);
    EXPECT_TRUE(lines("WallHostApiDelegateReal", Level::warning, logStart).empty());
    EXPECT_EQ(run(delegate->getPresentation())->id, "deck-1");

    models::HostSlide slide;
    slide.id = "256@5";
    // Binding a second player replaces the first; the position must now come from this one's
    // slide.
    player = addPlayer(slide);
    delegate->setPresentationPlayer(player);
    const auto position = run(delegate->getPresentationPosition());
    ASSERT_TRUE(position);
    EXPECT_EQ(position->slideId, "256@5");
    EXPECT_EQ(position->timelineIndex, 0);

    delegate->navigateTimelineNext();
    delegate->markPollTimerExpired();
    // An expired poll timer moves the show on just as an explicit step does, hence "next" twice.
    EXPECT_EQ(calls_, (std::vector<std::string>{"next", "next"}));

    // With the player gone the delegate is unbound again.
    player.reset();
    players_.clear();
    EXPECT_EQ(run(delegate->getPresentation()), std::nullopt);
}

TEST_F(WallHostApiDelegateRealTest, AnUpdateRequestEndsTheShowBeforeTheUpdateCheck) {
    const auto delegate = makeDelegate();
    run(delegate->requestAddinUpdate());
    // With no player there is no show to end, so the check runs alone and no "exit" is recorded.
    EXPECT_EQ(calls_, std::vector<std::string>{"update check"});

    calls_.clear();
    delegate->setPresentationPlayer(addPlayer());
    run(delegate->requestAddinUpdate());
    EXPECT_EQ(calls_, (std::vector<std::string>{"exit", "update check"}));
}

TEST_F(WallHostApiDelegateRealTest, TagsAreReadOneByOneForTheDelegatesPresentation) {
    const auto delegate = makeDelegate();
    const auto tags = run(delegate->getPresentationTags({"A", "B"}));
    EXPECT_EQ(tags, (webview::WallHostApiDelegate::Tags{{"A", "42:A"}, {"B", "42:B"}}));
    // No names give an empty set of tags, not a failure.
    EXPECT_TRUE(run(delegate->getPresentationTags({})).empty());
}

}  // namespace
}  // namespace tavit::addin::walls::testing
