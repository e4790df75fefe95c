/*
 * Checks where the update message bar goes in PowerPoint's document windows, what its buttons call
 * and how it is taken out, with fake windows in place of real ones. A test adds windows to
 * `source_` through `documentWindow`, calls `show` or `bar_.hide`, and then compares the children
 * of the stack views by name. Taps on the bar end up in `updates_` and `postponed_`, and removals
 * are read back from captured log records.
 */
#include "tavit/addin/core/PowerPointMessageBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCaptureInstall.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"
#include "tavit/view/Controls.h"
#include "tavit/view/WindowSource.h"

namespace tavit::addin::core {
namespace {

using platform::log::CaptureLogHandler;
using platform::log::Level;
using platform::view::make_view;
using platform::view::View;
using platform::view::Window;
using ViewPtr = std::shared_ptr<View>;

const std::string kBar(kUpdateMessageBarIdentifier);

// One handler serves the whole run, so records of earlier tests are still in it; a test has to
// skip what lies below its own `logStart_`.
const std::shared_ptr<CaptureLogHandler>& barLogHandler() {
    static const std::shared_ptr<CaptureLogHandler> handler =
        std::make_shared<CaptureLogHandler>(Level::trace);
    return handler;
}

// The first view under `root` that is a button titled `title`.
std::shared_ptr<platform::view::ButtonView> button(const ViewPtr& root, const std::string& title) {
    const ViewPtr found = platform::view::find_first(root, [&title](const View& view) {
        const auto* candidate = dynamic_cast<const platform::view::ButtonView*>(&view);
        return candidate && candidate->title() == title;
    });
    // Casting a null `found` gives null, so a missing button comes back as null and must be
    // checked before `tap`.
    return std::dynamic_pointer_cast<platform::view::ButtonView>(found);
}

class PowerPointMessageBarTest : public ::testing::Test {
    // Declared ahead of the other members, so capture starts before `bar_` is built and ends after
    // it is destroyed.
    const platform::log::ScopedLogCapture logCapture_{barLogHandler(), {"MessageBar"}};

  protected:
    // `logStart_` is the last member and is therefore set after `bar_` exists; whatever was logged
    // while the fixture was built does not count as the test's own.
    PowerPointMessageBarTest() : logStart_(barLogHandler()->records().size()) {}

    // A document window whose content is a stack view of a ribbon and the editor; returns the stack view.
    ViewPtr documentWindow(std::int64_t hash, bool withStack = true) {
        ViewPtr content =
            withStack ? make_view("NSStackView", {make_view("PPTRibbonView"), make_view("NSSplitView")},
                                  {"NSStackView", "NSView"})
                      : make_view("NSView", {make_view("PPTRibbonView")});
        Window window;
        window.class_name = views::PowerPointViewUtils::kDocumentWindowClass;
        window.hash = hash;
        window.content_view = content;
        source_->add(std::move(window));
        return content;
    }

    // The bar appears under its identifier and its neighbours, which have none, under their class
    // names, so one list shows both order and duplicates.
    static std::vector<std::string> arranged(const ViewPtr& stack) {
        std::vector<std::string> names;
        for (const ViewPtr& view : stack->subviews())
            names.push_back(view->identifier().empty() ? view->class_name() : view->identifier());
        return names;
    }

    std::vector<std::string> debugLines() const {
        std::vector<std::string> lines;
        const auto records = barLogHandler()->records();
        for (std::size_t i = logStart_; i < records.size(); ++i)
            if (records[i].level == Level::debug)
                lines.push_back(records[i].message);
        return lines;
    }

    int show() {
        return bar_.showUpdateBar([this] { ++updates_; },
                                  [this](const std::string& id) { postponed_.push_back(id); });
    }

    // The order of these members matters: `viewUtils_` takes `*source_` and `alerts_`, and `bar_`
    // takes `viewUtils_`, so each must be built after what it is given.
    std::shared_ptr<platform::view::FakeWindowSource> source_ =
        std::make_shared<platform::view::FakeWindowSource>();
    views::NoAlertPresenter alerts_;
    const views::PowerPointViewUtils viewUtils_{*source_, alerts_};
    PowerPointMessageBar bar_{std::make_shared<platform::view::TreeHostingViews>(), viewUtils_};
    int updates_ = 0;
    std::vector<std::string> postponed_;
    std::size_t logStart_;
};

TEST_F(PowerPointMessageBarTest, WithoutAPlaceForTheBarNothingChanges) {
    EXPECT_EQ(show(), 0) << "no document window";
    const ViewPtr plain = documentWindow(1, /*withStack=*/false);
    EXPECT_EQ(show(), 0) << "no stack view";
    EXPECT_EQ(plain->subviews().size(), 1u);
}

TEST_F(PowerPointMessageBarTest, TheBarGoesSecondInEveryStackViewOnceAndItsButtonsCallTheActions) {
    const ViewPtr first = documentWindow(1);
    ASSERT_EQ(show(), 1);
    // Added after the first `show`, so the second call meets one stack view that has the bar and
    // one that lacks it: 1 + 1 = 2, and the window without a stack view adds nothing.
    const ViewPtr second = documentWindow(2);
    documentWindow(3, /*withStack=*/false);
    EXPECT_EQ(show(), 2) << "inserted into the new window, counted in the one that shows it already";
    for (const ViewPtr& stack : {first, second})
        EXPECT_EQ(arranged(stack), (std::vector<std::string>{"PPTRibbonView", kBar, "NSSplitView"}));

    // The hosting view shows the bar's view; its buttons run the actions, "Later" with the identifier.
    const ViewPtr hosted = first->subviews().at(1);
    EXPECT_EQ(hosted->class_name(), "NSHostingView");
    ASSERT_TRUE(button(hosted, "Update Now") && button(hosted, "Later"));
    // Two taps must give two calls, so `updates_` reaches 2: the action is not used up by its
    // first run.
    button(hosted, "Update Now")->tap();
    button(hosted, "Update Now")->tap();
    button(hosted, "Later")->tap();
    EXPECT_EQ(updates_, 2);
    EXPECT_EQ(postponed_, std::vector<std::string>{kBar});
}

TEST_F(PowerPointMessageBarTest, HideTakesTheFirstBarOutOfEveryWindowWithOneRecordEach) {
    const ViewPtr first = documentWindow(1);
    const ViewPtr second = documentWindow(2);
    show();
    // A second view under the same identifier, which the bar itself never makes.
    auto twin = make_view("NSView");
    twin->set_identifier(kBar);
    second->add_subview(twin);

    // An identifier that no view carries removes nothing and logs nothing; the first stack view
    // keeps ribbon, bar and split view, hence 3.
    bar_.hide("TavitAddin_MessageBar_Other");
    EXPECT_TRUE(debugLines().empty());
    EXPECT_EQ(first->subviews().size(), 3u);

    bar_.hide(kBar);
    EXPECT_EQ(arranged(first), (std::vector<std::string>{"PPTRibbonView", "NSSplitView"}));
    EXPECT_EQ(arranged(second), (std::vector<std::string>{"PPTRibbonView", "NSSplitView", kBar}));
    EXPECT_EQ(second->subviews().back(), twin) << "only the first view with the identifier goes";
    EXPECT_EQ(debugLines(), (std::vector<std::string>(2, "Removing MessageBar with identifier " + kBar)));
}

}  // namespace
}  // namespace tavit::addin::core
