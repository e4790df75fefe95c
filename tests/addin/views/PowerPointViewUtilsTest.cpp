/*
 * Checks how PowerPoint's windows and the views inside them are looked up, and how the user is
 * asked whether a poll stays active. The fixture cases fill a fake window source with windows and
 * view trees, run a search, and compare both the view found and the exact log text, since a failed
 * search returns null and its log line is the only explanation. All fixture cases share one log
 * handler, so each remembers how many records existed when it began and reads only the later ones.
 * The last case scripts the alert's answer instead and needs no log.
 */
#include "tavit/addin/views/PowerPointViewUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"
#include "tavit/view/Alert.h"
#include "tavit/view/WindowSource.h"

namespace tavit::addin::views {
namespace {

// Every case captures its records through the one forwarding registration, made before any case makes a
// logger: the cases run in one process, and a registration of a case's own would outlive it.
const bool kLogCaptureInstalled = platform::log::ScopedLogCapture::install();

using platform::log::CaptureLogHandler;
using platform::log::Level;
using platform::view::make_view;
using platform::view::Window;
using ViewPtr = std::shared_ptr<platform::view::View>;

const std::vector<std::string> kStackKinds{"NSStackView", "NSView"};

// The records of the lookups' logger, whichever case made it.
const std::shared_ptr<CaptureLogHandler>& viewUtilsLogHandler() {
    // Built on first use and kept until the process ends, so its records pile up over the cases.
    // Nothing clears them, which is why readers start from an offset.
    static const std::shared_ptr<CaptureLogHandler> handler =
        std::make_shared<CaptureLogHandler>(Level::trace);
    return handler;
}

CaptureLogHandler& viewUtilsLog() {
    return *viewUtilsLogHandler();
}

class PowerPointViewUtilsTest : public ::testing::Test {
    const platform::log::ScopedLogCapture logCapture_{viewUtilsLogHandler(), {"PowerPointViewUtils"}};

  protected:
    PowerPointViewUtilsTest() : logStart_(viewUtilsLog().records().size()) {}

    // The returned pointer is the window held by the source, so a case can change its content view
    // later and the next search sees the change. Hash 0 and an empty title serve for windows that
    // a case does not look up by either.
    std::shared_ptr<Window> add(std::string className, ViewPtr content, std::string title = "",
                                std::int64_t hash = 0, bool key = false) {
        Window window;
        window.class_name = std::move(className);
        window.title = std::move(title);
        window.hash = hash;
        window.is_key = key;
        window.content_view = std::move(content);
        return source_->add(std::move(window));
    }

    // "<level>: <message>" of the records since the case began.
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        const auto records = viewUtilsLog().records();
        for (std::size_t i = logStart_; i < records.size(); ++i) {
            // Every level other than error and warning is written as "info: ", so a trace or debug
            // record would also appear in the list and break an exact comparison.
            lines.push_back(std::string(records[i].level == Level::error     ? "error: "
                                        : records[i].level == Level::warning ? "warning: "
                                                                             : "info: ") +
                            records[i].message);
        }
        return lines;
    }

    std::shared_ptr<platform::view::FakeWindowSource> source_ =
        std::make_shared<platform::view::FakeWindowSource>();
    NoAlertPresenter alerts_;
    // Built from references to the two members above, so it must stay declared after them.
    const PowerPointViewUtils viewUtils_{*source_, alerts_};
    // Declared last because members are initialised in declaration order: the count is taken once
    // the capture is in place and the finder is built, so anything logged while building them is
    // left out.
    std::size_t logStart_;
};

TEST_F(PowerPointViewUtilsTest, DocumentWindowViewsAreFoundByKindFromTheContentViewItself) {
    // In windows 1 and 2 the content view is itself the wanted view and holds one of the other
    // kind, so the search has to test the root before its children. Window 3 hides a subclass two
    // levels down.
    auto stackContent = make_view("NSStackView", {make_view("NSSplitView")});
    auto splitContent = make_view("NSSplitView", {make_view("NSStackView")});
    auto subclassed = make_view("PPStackView", {}, kStackKinds);
    add("CUIDocumentShellWindow", stackContent, "A", 1);
    add("CUIDocumentShellWindow", splitContent, "B", 2);
    add("CUIDocumentShellWindow", make_view("NSView", {make_view("NSView", {subclassed})}), "C", 3);
    // Windows 4 and 5 are the two ways to fail: a document window with no content view, and a
    // window whose class is wrong although its hash and its content would match.
    add("CUIDocumentShellWindow", nullptr, "D", 4);
    add("NSWindow", make_view("NSStackView"), "E", 5);

    EXPECT_EQ(viewUtils_.findStackView(1), stackContent);
    EXPECT_EQ(viewUtils_.findSplitView(2), splitContent);
    EXPECT_EQ(viewUtils_.findStackView(3), subclassed);
    // A document window that merely lacks the wanted view gives null without a log record. Only a
    // missing window or a missing content view is reported, as the lines below show.
    EXPECT_EQ(viewUtils_.findSplitView(3), nullptr);
    EXPECT_TRUE(logged().empty());

    EXPECT_EQ(viewUtils_.findStackView(4), nullptr);
    EXPECT_EQ(viewUtils_.findSplitView(4), nullptr);
    EXPECT_EQ(viewUtils_.findStackView(5), nullptr);
    EXPECT_EQ(viewUtils_.findSplitView(5), nullptr);
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "error: Unable to get content view of window.",
                            "error: Unable to get content view of window. Sidebar will not work.",
                            "error: Unable to find document window.",
                            "error: Unable to find document window. Sidebar will not work.",
                        }));
}

TEST_F(PowerPointViewUtilsTest, TheFirstQualifyingWindowWinsAndOnlyDocumentWindowsCanBeActive) {
    // The show window is the key window, yet it is not a document window, so no document counts as
    // active.
    auto show = add("PPTShowWindow", nullptr, "PowerPoint Slide Show - [Deck]", 10, true);
    EXPECT_EQ(viewUtils_.activeDocumentWindow(), nullptr);

    auto firstView = make_view("PPTSlideShowView");
    show->content_view = make_view("NSView", {firstView});
    add("PPTSlideShowBrowseWindow", make_view("NSView", {make_view("PPTSlideShowView")}));
    auto firstMirror = make_view("PPTPresenterMirrorView");
    add("PPFloatingWindow", make_view("NSView", {firstMirror}));
    add("PPFloatingWindow", make_view("NSView", {make_view("PPTPresenterMirrorView")}));
    add("CUIDocumentShellWindow", nullptr, "Deck 1", 20, false);
    // Deck 1 comes first but is not key, and Deck 2 and Deck 3 are both marked key. The answer
    // must be Deck 2, the first that is both a document window and key.
    auto key = add("CUIDocumentShellWindow", nullptr, "Deck 2", 21, true);
    add("CUIDocumentShellWindow", nullptr, "Deck 3", 22, true);

    EXPECT_EQ(viewUtils_.findSlideShowView(std::nullopt), firstView);
    EXPECT_EQ(viewUtils_.findPresenterMirrorView(), firstMirror);
    EXPECT_EQ(viewUtils_.activeDocumentWindow(), key);
    // Seven windows are open by now, and three of them have the document class.
    EXPECT_EQ(viewUtils_.documentWindows().size(), 3U);
    EXPECT_TRUE(logged().empty());

    // A first candidate without its view fails; the later one is never looked at.
    show->content_view = make_view("NSView");
    // The browse window still holds a PPTSlideShowView, so a null result shows that the search
    // stops at the first window of a fitting class.
    EXPECT_EQ(viewUtils_.findSlideShowView(std::nullopt), nullptr);
    EXPECT_TRUE(logged().back().starts_with("error: Unable to find inner view of slide show window."));
}

TEST_F(PowerPointViewUtilsTest, ACaptionSelectsAWindowOfAnyClassByItsExactTitle) {
    auto captioned = make_view("PPTSlideShowView");
    add("PPTShowWindow", make_view("NSView", {make_view("PPTSlideShowView")}),
        "PowerPoint Slide Show - [Deck]");
    // An ordinary NSWindow, which a search without a caption would not consider. With a caption
    // the title decides and the class is ignored.
    add("NSWindow", make_view("NSView", {captioned}), "Deck - Presenter");
    add("CUIDocumentShellWindow", nullptr, "Deck");

    EXPECT_EQ(viewUtils_.findSlideShowView(std::string("Deck - Presenter")), captioned);
    // Differs from the title only in the case of one letter, which is enough to miss.
    EXPECT_EQ(viewUtils_.findSlideShowView(std::string("Deck - presenter")), nullptr);
    // The successful search logs just its caption. The failed one adds an error and then a listing
    // of the open windows, in which a window without a content view gets one line instead of two,
    // as the document window does here.
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "info: OnSlideShowBegin looking for window: Deck - Presenter",
                            "info: OnSlideShowBegin looking for window: Deck - presenter",
                            "error: Unable to find slide show window. Tavit will not run in presentation.",
                            "info: OnSlideShowBegin window: PPTShowWindow",
                            "info:   content view: NSView",
                            "info: OnSlideShowBegin window: NSWindow",
                            "info:   content view: NSView",
                            "info: OnSlideShowBegin window: CUIDocumentShellWindow",
                        }));
}

TEST_F(PowerPointViewUtilsTest, SlideShowFailuresLogTheirOwnText) {
    EXPECT_EQ(viewUtils_.findSlideShowView(std::nullopt), nullptr);
    auto show = add("PPTShowWindow", nullptr);
    EXPECT_EQ(viewUtils_.findSlideShowView(std::nullopt), nullptr);
    auto other = make_view("PPTOtherView");
    // The frame is set so that it can be recognised in the subview description checked at the end.
    other->set_frame({0, 0, 800, 600});
    show->content_view = make_view("NSView", {other});
    EXPECT_EQ(viewUtils_.findSlideShowView(std::nullopt), nullptr);

    const auto lines = logged();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "error: Unable to find slide show window. Tavit will not run in presentation.");
    EXPECT_EQ(lines[1],
              "error: Unable to get content view of slide show window. Tavit will not run in presentation.");
    const std::string prefix =
        "error: Unable to find inner view of slide show window. Tavit will not run in "
        "presentation. Available subviews: (\n    \"<PPTOtherView: ";
    // The text between this prefix and the frame is left unchecked; the two ends are enough to pin
    // the format.
    EXPECT_TRUE(lines[2].starts_with(prefix)) << lines[2];
    EXPECT_NE(lines[2].find("frame = {{0, 0}, {800, 600}}>\"\n)"), std::string::npos);
}

TEST_F(PowerPointViewUtilsTest, ThePresenterViewIsTheThirdStackViewNamedSoInPreOrder) {
    // The nested stack view would be number four, so it also shows that the count stops at the
    // third and returns that one, not the deepest or the last. A breadth-first walk would reach
    // the plain sibling NSStackView before this view and return the wrong one.
    auto third = make_view("NSStackView", {make_view("NSStackView")});
    // Pre-order: content(1) -> a(2) -> [subclass, not counted] -> b's child third(3).
    auto content =
        make_view("NSStackView", {make_view("NSStackView", {make_view("PPStackView", {}, kStackKinds)}),
                                  make_view("NSView", {third}), make_view("NSStackView"),
                                  make_view("PPTPresenterMirrorView")});
    add("CUIDocumentShellWindow", nullptr);
    auto presenter = add("PPFloatingWindow", content);
    EXPECT_EQ(viewUtils_.findPresenterView(), third);

    // Two only: fails with the subviews; the next search counts from 0 again and succeeds.
    auto two = make_view("NSStackView", {make_view("NSView", {make_view("NSStackView")})});
    presenter->content_view = two;
    EXPECT_EQ(viewUtils_.findPresenterView(), nullptr);
    presenter->content_view = content;
    EXPECT_EQ(viewUtils_.findPresenterView(), third);

    const auto lines = logged();
    // Three searches leave one line, so the two successful ones log nothing.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with(
        "warning: Unable to find inner view of presenter window. Tavit will not use "
        "presenter mode for configuration purposes. Available subviews: (\n    \"<NSView: "))
        << lines[0];
}

TEST_F(PowerPointViewUtilsTest, PresenterFailuresWarnAndOnlyTheInnerViewSearchDumpsWindows) {
    // Gives the window listing something to show; without an open window the missing dump in the
    // mirror search would prove nothing.
    add("PPTShowWindow", nullptr);
    EXPECT_EQ(viewUtils_.findPresenterView(), nullptr);
    EXPECT_EQ(viewUtils_.findPresenterMirrorView(), nullptr);
    auto presenter = add("PPFloatingWindow", nullptr);
    EXPECT_EQ(viewUtils_.findPresenterView(), nullptr);
    EXPECT_EQ(viewUtils_.findPresenterMirrorView(), nullptr);
    presenter->content_view = make_view("NSView", {make_view("NSStackView")});
    EXPECT_EQ(viewUtils_.findPresenterMirrorView(), nullptr);

    // The order follows the calls. With no floating window, the presenter search warns and lists
    // the windows while the mirror search only warns. With a floating window that has no content
    // view, each gives a warning of its own and no listing. The last warning is for content
    // without the mirror view.
    EXPECT_EQ(
        logged(),
        (std::vector<std::string>{
            "warning: Unable to find presenter window. Tavit will not use presenter mode for configuration "
            "purposes.",
            "info: OnSlideShowBegin window: PPTShowWindow",
            "warning: Unable to find presenter window for mirror view.",
            "warning: Unable to get content view of presenter window. Tavit will not use presenter mode for "
            "configuration purposes.",
            "warning: Unable to get content view of presenter window for mirror view.",
            "warning: Unable to find PPTPresenterMirrorView. Wall will not be shown on presenter mirror.",
        }));
}

}  // namespace
}  // namespace tavit::addin::views

namespace tavit::addin::views {
namespace {

// Stands in for the modal alert: it returns at once with the scripted `answer` and keeps a copy of
// each alert, so the wording can be checked after the call. The answer is the index of the pressed
// button, and an empty one means that no button was chosen.
class ScriptedAlerts final : public platform::view::AlertPresenter {
  public:
    std::optional<std::size_t> run_modal(const platform::view::Alert& alert) override {
        shown.push_back(alert);
        return answer;
    }
    std::optional<std::size_t> answer;
    std::vector<platform::view::Alert> shown;
};

TEST(PowerPointViewUtilsAlerts, TheKeepActiveQuestionNamesTheKindOfPollAndOnlyYesKeepsIt) {
    platform::view::FakeWindowSource windows;
    auto alerts = std::make_shared<ScriptedAlerts>();
    const PowerPointViewUtils viewUtils(windows, *alerts);
    const models::PollQuestion question{"q", "p"};
    struct Case {
        bool isQuiz;
        std::size_t questions;
        const char* noun;
    };
    // The quiz flag wins over the number of questions, so a quiz with 0 or 3 questions stays a
    // "quiz". Otherwise two questions are the threshold: 0 and 1 give "poll", 2 and 5 give
    // "survey".
    for (const Case& c : {Case{false, 0, "poll"}, Case{false, 1, "poll"}, Case{false, 2, "survey"},
                          Case{false, 5, "survey"}, Case{true, 0, "quiz"}, Case{true, 3, "quiz"}}) {
        models::Poll poll;
        poll.isQuiz = c.isQuiz;
        poll.questions.assign(c.questions, question);
        // Index 0 is "Yes" in the button list checked below, so changing the order of the buttons
        // would turn the meaning of the answer round.
        alerts->answer = 0;
        EXPECT_TRUE(viewUtils.askToKeepPollActive(poll));
        ASSERT_FALSE(alerts->shown.empty());
        const auto& alert = alerts->shown.back();
        EXPECT_EQ(alert.messageText, std::string("Keep the ") + c.noun + " active?");
        EXPECT_EQ(alert.informativeText, std::string("Would you like to keep the ") + c.noun +
                                             " active so that participants can continue to vote?");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Yes", "No"}));
    }
    // Index 1 is "No", and the empty optional is an alert closed without a choice. Both must count
    // as a refusal.
    for (const std::optional<std::size_t> other :
         {std::optional<std::size_t>(1), std::optional<std::size_t>()}) {
        alerts->answer = other;
        EXPECT_FALSE(viewUtils.askToKeepPollActive(models::Poll{}));
    }
    NoAlertPresenter none;
    EXPECT_FALSE(PowerPointViewUtils(windows, none).askToKeepPollActive(models::Poll{}));
    // Six table cases and two refusals make eight. The question put to NoAlertPresenter does not
    // reach the scripted presenter and adds none.
    EXPECT_EQ(alerts->shown.size(), 8u);
}

}  // namespace
}  // namespace tavit::addin::views
