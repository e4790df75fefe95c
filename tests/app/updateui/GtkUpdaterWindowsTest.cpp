// The self-update's GTK windows under a display: each question answers what its button says, closing a
// question's window answers it cautiously, and the progress window goes when asked.
#include "tavit/app/updateui/GtkUpdaterWindows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <thread>

#include "../../platform/gtk/DisplayTest.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::app::updateui {
namespace {

using update::UpdateChoice;

// Awaits a question and puts its answer where the test can poll for it. The optional stays empty
// until the task has finished, and it must outlive this coroutine, which holds only a pointer to
// it.
template <typename T>
platform::async::Task<void> store(platform::async::Task<T> task, std::optional<T>* result) {
    *result = co_await std::move(task);
}

class GtkUpdaterWindowsTest : public ::testing::Test {
  protected:
    // The windows are made here and not as a plain member because they need a parent that exists,
    // and GTK can create that only with a display.
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        parent_ = GTK_WINDOW(gtk_window_new());
        gtk_window_present(parent_);
        windows_.emplace(parent_);
    }
    // The updater's windows go before the parent they are attached to. The parent is null when a
    // test has already destroyed it or when it was never created.
    void TearDown() override {
        windows_.reset();
        scope_.close();
        if (parent_)
            gtk_window_destroy(parent_);
    }

    // Asks a question, waits until its window is up, lets the caller act on it and returns the
    // answer. The action must run after the wait, since there is no button to press and no window
    // to close before then. The question's window has to be gone again once the answer is in.
    template <typename T>
    std::optional<T> answer(platform::async::Task<T> question, const std::function<void()>& act) {
        std::optional<T> result;
        scope_.spawn(main_, store(std::move(question), &result));
        tavit::testing::waitUntilInMainContext([&] { return windows_->questionWindow() != nullptr; },
                                               "the question's window");
        EXPECT_EQ(gtk_window_get_transient_for(windows_->questionWindow()), parent_);
        act();
        tavit::testing::waitUntilInMainContext([&] { return result.has_value(); }, "the question's answer");
        EXPECT_EQ(windows_->questionWindow(), nullptr);
        return result;
    }

    update::UpdateOffer offer() const {
        return {.appName = "Tavit",
                .displayVersion = "1.14.2",
                .version = "3968",
                .currentDisplayVersion = "1.14.1",
                .releaseNotes = "• Faster"};
    }

    platform::async::GlibMainExecutor main_;
    platform::async::AsyncScope scope_{"windows"};
    GtkWindow* parent_ = nullptr;
    std::optional<GtkUpdaterWindows> windows_;
};

TEST_F(GtkUpdaterWindowsTest, EachButtonGivesItsAnswer) {
    const struct {
        const char* label;
        UpdateChoice choice;
    } cases[] = {{"Install", UpdateChoice::install},
                 {"Later", UpdateChoice::later},
                 {"Skip this version", UpdateChoice::skip}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(answer(windows_->showUpdateFound(offer()), [&] { EXPECT_TRUE(windows_->press(c.label)); }),
                  c.choice);
    }
    EXPECT_EQ(answer(windows_->askPermission(), [&] { windows_->press("Check Automatically"); }), true);
    EXPECT_EQ(answer(windows_->askPermission(), [&] { windows_->press("Don’t Check"); }), false);
    // With no question open there is no button to press, and press reports that by returning
    // false.
    EXPECT_FALSE(windows_->press("Install"));
}

TEST_F(GtkUpdaterWindowsTest, ClosingAQuestionAnswersItCautiously) {
    // Looks the window up when called, since each question opens its own.
    const auto close = [&] { gtk_window_close(windows_->questionWindow()); };
    EXPECT_EQ(answer(windows_->showUpdateFound(offer()), close), UpdateChoice::later);
    EXPECT_EQ(answer(windows_->askPermission(), close), false);
}

TEST_F(GtkUpdaterWindowsTest, ProgressShowsUntilClosedAndIgnoresTheCloseButton) {
    windows_->showProgress(update::UpdatePhase::downloading);
    ASSERT_TRUE(windows_->progressWindow());
    gtk_window_close(windows_->progressWindow());
    // Closing a window can take effect in a later turn of the main context, so it is turned for a
    // while before checking that the window is still there.
    tavit::testing::turnMainContextFor(std::chrono::milliseconds(300));
    ASSERT_TRUE(windows_->progressWindow());
    windows_->closeProgress();
    EXPECT_EQ(windows_->progressWindow(), nullptr);
}

TEST_F(GtkUpdaterWindowsTest, WindowsGoneWithTheirParentAreLetGoAndTheQuestionIsAnswered) {
    // The app's window goes first at quit; GTK destroys what is transient for it with it.
    windows_->showProgress(update::UpdatePhase::downloading);
    ASSERT_TRUE(windows_->progressWindow());
    // The parent is set to null before it is destroyed, so that TearDown does not destroy it a
    // second time. Losing the window this way counts as a refusal, like closing it.
    EXPECT_EQ(answer(windows_->askPermission(), [&] { gtk_window_destroy(std::exchange(parent_, nullptr)); }),
              false);
    EXPECT_EQ(windows_->progressWindow(), nullptr);
    tavit::testing::turnMainContextFor(
        std::chrono::milliseconds(300));  // the progress bar's pulse is not due
    // Dropping the windows after their parent has gone must work too; the reset in TearDown then
    // finds nothing left to do.
    windows_.reset();
}

}  // namespace
}  // namespace tavit::app::updateui
