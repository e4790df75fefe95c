/*
 * Builds the sheet that shows an error's details and checks its layout, what its copy button puts
 * on the pasteboard, and how long the button says so. A copy writes the text as shown and starts a
 * task that waits on the loop's clock before it restores the label, so the tests move time forward
 * by hand to just before, at and after one second. That task can outlast its sheet, which is why
 * the last tests cover a cancelled wait and a sheet closed in the middle of one.
 */
#include "tavit/app/ui/ErrorDetailSheetView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::app::ui {
namespace {

namespace view = platform::view;
using namespace std::chrono_literals;

// Gives null when no view has the identifier and also when the view found is of another type. It
// takes the root as a shared pointer, and the result shares ownership of the view.
template <typename T>
std::shared_ptr<T> part(const std::shared_ptr<view::View>& root, const char* identifier) {
    return std::dynamic_pointer_cast<T>(
        view::find_first(root, [identifier](const view::View& v) { return v.identifier() == identifier; }));
}

class ErrorDetailSheetViewTest : public ::testing::Test {
  protected:
    // Ends waiting label resets while the loop, the scope and the pasteboard still exist; the
    // members go after this body.
    ~ErrorDetailSheetViewTest() override {
        loop_.close();
        scope_.close();
    }

    // Builds a new value for each sheet, but all of them share the fixture's loop, pasteboard and
    // dismissal count. The dismiss callback keeps a pointer to the fixture, so no sheet may call
    // it after the test.
    ErrorDetailSheetView::Environment environment() {
        return {.dismiss = [this] { ++dismissals_; },
                .ui = {loop_, scope_, loop_.clock()},
                .texts = Texts::english(),
                .pasteboard = pasteboard_};
    }

    std::shared_ptr<view::ButtonView> copyButton(const std::shared_ptr<view::View>& sheet) {
        return part<view::ButtonView>(sheet, ErrorDetailSheetView::kCopyButtonIdentifier);
    }

    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"error details"};
    // Shared with the sheets, so a test can still read the writes after a sheet has gone.
    std::shared_ptr<view::RecordingPasteboard> pasteboard_ = std::make_shared<view::RecordingPasteboard>();
    int dismissals_ = 0;
};

TEST_F(ErrorDetailSheetViewTest, TheSheetIsTheScrollingTextBoxOverTheCloseAndCopyButtonsAtTheTrailingEdge) {
    const auto sheet = ErrorDetailSheetView::make("[Tavit for Mac v1.2.3, instance ID: x]\nboom", 8,
                                                  "Copy to clipboard", environment());
    EXPECT_EQ(sheet->axis(), view::Axis::vertical);
    // The padding of 16 on each side leaves 304 of the 336. In height the box takes 240 and the
    // buttons 32, and the flexible space between them takes up the rest.
    EXPECT_EQ(sheet->fixed_width(), 336);
    EXPECT_EQ(sheet->fixed_height(), 336);
    EXPECT_EQ(sheet->padding(), view::Insets::all(16));
    ASSERT_EQ(sheet->subviews().size(), 3u);

    const auto box = std::dynamic_pointer_cast<view::ScrollView>(sheet->subviews()[0]);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->shows_indicators());
    EXPECT_EQ(box->fixed_width(), 288);
    EXPECT_EQ(box->fixed_height(), 240);
    EXPECT_EQ(box->decoration(),
              (view::Decoration{.border = AppColor::borderGray, .border_width = 1, .corner_radius = 8}));
    const auto text = part<view::TextView>(sheet, ErrorDetailSheetView::kTextIdentifier);
    // The text found by identifier must be the very view inside the scroll view, not another one
    // with the same name elsewhere in the sheet.
    ASSERT_EQ(box->content(), text);
    EXPECT_EQ(text->text(), "[Tavit for Mac v1.2.3, instance ID: x]\nboom");
    EXPECT_EQ(text->font(), (view::Font{"Monaco", 11, view::FontWeight::regular, true}));
    EXPECT_EQ(text->padding(), view::Insets::all(8));
    EXPECT_EQ(text->line_spacing(), 4);
    EXPECT_EQ(text->alignment(), view::Alignment::leading);

    // The flexible space between the box and the buttons takes the height left.
    EXPECT_TRUE(sheet->subviews()[1]->fills_height());

    const auto row = std::dynamic_pointer_cast<view::StackView>(sheet->subviews()[2]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->axis(), view::Axis::horizontal);
    ASSERT_EQ(row->subviews().size(), 3u);
    // A flexible space comes first in the row and pushes the two buttons to the trailing edge.
    EXPECT_TRUE(row->subviews()[0]->fills_width());
    const auto close = std::dynamic_pointer_cast<view::ButtonView>(row->subviews()[1]);
    const auto copy = std::dynamic_pointer_cast<view::ButtonView>(row->subviews()[2]);
    ASSERT_TRUE(close && copy);
    EXPECT_EQ(close->identifier(), ErrorDetailSheetView::kCloseButtonIdentifier);
    EXPECT_EQ(close->title(), "Close");
    EXPECT_EQ(close->font(), AppFont::button());
    EXPECT_EQ(close->fixed_width(), 65);
    EXPECT_EQ(close->fixed_height(), 32);
    EXPECT_EQ(close->corner_radius(), 8);
    EXPECT_EQ(close->border_color(), AppColor::buttonWhiteBorder);
    EXPECT_EQ(close->border_width(), 1);
    EXPECT_EQ(copy->title(), "Copy to clipboard");
    EXPECT_EQ(copy->font(), AppFont::button());
    EXPECT_EQ(copy->fixed_width(), 134);
    EXPECT_EQ(copy->fixed_height(), 32);
    EXPECT_EQ(copy->corner_radius(), 8);
    EXPECT_EQ(copy->foreground(), AppColor::buttonGreenText);
    EXPECT_EQ(copy->background(), AppColor::buttonGreen);
    EXPECT_EQ(copy->border_width(), 0);

    // The button calls the dismiss callback directly, since the loop has not run at all in this
    // test.
    close->tap();
    EXPECT_EQ(dismissals_, 1);
}

TEST_F(ErrorDetailSheetViewTest, ACopyPutsTheWholeTextOnThePasteboardAndConfirmsItForOneSecond) {
    // The copy is what the box shows, whole: a report that is not all UTF-8 (a server's ISO-8859-1 or
    // UTF-16LE page, a NUL) with U+FFFD where the box shows it, never cut at a NUL; one past the bound cut
    // there, saying so.
    const std::string r = "\xEF\xBF\xBD";
    const std::u16string utf16 = u"Response: Internal error";
    // Reads the units as raw bytes, two for each, in the machine's own order. With the low byte
    // first, every letter is followed by a zero byte.
    const std::string utf16Page(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
    std::string utf16Shown;
    for (const char16_t unit : utf16) {
        // The letter stays, and the zero byte after it becomes one U+FFFD, which takes three bytes
        // in UTF-8.
        utf16Shown += static_cast<char>(unit) + r;
    }
    const std::size_t bound = ErrorDetailSheetView::kLongestShownText;
    // held counts the bytes of the text handed in. The second count is given when the replacements
    // make the shown text longer than that; 0 leaves the phrase out.
    const auto cutNote = [bound](std::size_t held, std::size_t asShown = 0) {
        return "\n\n[The details are cut here: they hold " + std::to_string(held) + " bytes" +
               (asShown != 0 ? ", " + std::to_string(asShown) + " as shown" : std::string()) +
               "; the sheet shows and copies at most " + std::to_string(bound) + ".]";
    };
    std::string replacements;
    // As many whole three-byte replacements as fit. When the bound is not a multiple of three, the
    // last one or two bytes stay unused, because a cut never splits a character.
    while (replacements.size() + r.size() <= bound) {
        replacements += r;
    }
    // The length 62 is given because the literal holds a zero byte, at which a plain conversion
    // would stop. The carriage return and the line separator U+2028 after it stay. Where a
    // two-byte letter crosses the bound it is dropped whole, so bound - 1 bytes are shown while
    // the note says bound + 1 were held. The two bytes of a C1 control give one replacement, not
    // two. The last input is split in two literals so that the 1 is not read as part of the hex
    // escape.
    const std::pair<std::string, std::string> cases[] = {
        {"[Tavit for Mac v1.2.3, instance ID: x]\nline 1\nline 2",
         "[Tavit for Mac v1.2.3, instance ID: x]\nline 1\nline 2"},
        {"", ""},
        {std::string("[Tavit for Mac v1.2.3, instance ID: x]\nDatei f\xFCr \xC4nderung\0\r\xE2\x80\xA8", 62),
         "[Tavit for Mac v1.2.3, instance ID: x]\nDatei f" + r + "r " + r + "nderung" + r + "\r\xE2\x80\xA8"},
        {"[x]\n" + utf16Page, "[x]\n" + utf16Shown},
        {std::string(bound + 10, 'x'), std::string(bound, 'x') + cutNote(bound + 10)},
        // Cut between two characters.
        {std::string(bound - 1, 'x') + "\xC3\xA9", std::string(bound - 1, 'x') + cutNote(bound + 1)},
        // Within the bound, but three times as long shown: cut, and the line says both counts.
        {std::string(bound, '\xFC'), replacements + cutNote(bound, 3 * bound)},
        // A server's escape sequences, bell, backspace, delete and C1 controls, as the log shows them; the
        // tab and the line breaks stay.
        {"[x]\n\x1B[2J\x1B]0;owned\x07\tok\x08\x7F\r\n\xC2\x9B"
         "1m",
         "[x]\n" + r + "[2J" + r + "]0;owned" + r + "\tok" + r + r + "\r\n" + r + "1m"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        const auto sheet = ErrorDetailSheetView::make(text, 8, "Copy to clipboard", environment());
        EXPECT_EQ(part<view::TextView>(sheet, ErrorDetailSheetView::kTextIdentifier)->text(), shown);
        const auto copy = copyButton(sheet);
        int redraws = 0;
        // Set after the sheet is built, so the count starts at 0: one redraw for the confirmation
        // and one for the label's return.
        sheet->set_change_observer([&](view::View&) { ++redraws; });

        copy->tap();
        ASSERT_FALSE(pasteboard_->writes().empty());
        EXPECT_EQ(pasteboard_->writes().back(), shown);
        EXPECT_EQ(copy->title(), "✓ Copied");
        EXPECT_EQ(redraws, 1);

        // Shown through 999 ms and gone at 1000. The full second also ends this sheet's reset, so
        // none is left waiting when the next case starts.
        loop_.advance(999ms);
        EXPECT_EQ(copy->title(), "✓ Copied");
        loop_.advance(1ms);
        EXPECT_EQ(copy->title(), "Copy to clipboard");
        EXPECT_EQ(redraws, 2);
    }
    // The pasteboard collects writes over all the cases, so an equal count means one write for
    // each tap, the empty text included.
    EXPECT_EQ(pasteboard_->writes().size(), std::size(cases));
}

TEST_F(ErrorDetailSheetViewTest, TwoPressesHalfASecondApartResetTheLabelOneSecondAfterTheFirst) {
    const auto sheet = ErrorDetailSheetView::make("details", 8, "Copy to clipboard", environment());
    const auto copy = copyButton(sheet);
    // Presses at 0 and 500 ms. The label returns at 1000, one second after the first press,
    // because the second press does not put off the reset already waiting; its own reset is due at
    // 1500. Both presses still write to the pasteboard.
    copy->tap();
    loop_.advance(500ms);
    copy->tap();
    EXPECT_EQ(copy->title(), "✓ Copied");
    loop_.advance(500ms);
    EXPECT_EQ(copy->title(), "Copy to clipboard");
    // The second press's own reset ends later and sets the same label again.
    loop_.advance(500ms);
    EXPECT_EQ(copy->title(), "Copy to clipboard");
    EXPECT_EQ(pasteboard_->writes(), (std::vector<std::string>{"details", "details"}));
}

TEST_F(ErrorDetailSheetViewTest, ACancelledResetLeavesTheLabelAsItIs) {
    const auto sheet = ErrorDetailSheetView::make("details", 8, "Copy to clipboard", environment());
    const auto copy = copyButton(sheet);
    copy->tap();
    // Lets the reset task start and reach its wait. Closing then cancels a wait already under way,
    // not a task that never began, and a cancelled wait must end without touching the label. The
    // fixture's destructor closes both again, so a second close has to be harmless.
    loop_.run_until_idle();
    loop_.close();
    scope_.close();
    EXPECT_EQ(copy->title(), "✓ Copied");
}

TEST_F(ErrorDetailSheetViewTest, ClosingEndsTheSheetAndTheNextOneStartsAfresh) {
    const auto sheets = std::make_shared<view::RecordingSheetPresenter>();
    int closed = 0;
    ErrorDetailSheetView::present(sheets, "first", environment(), [&] { ++closed; });
    ASSERT_TRUE(sheets->presented());
    // A weak pointer, so that the test does not itself keep the sheet alive and the check after
    // closing means something.
    const std::weak_ptr<view::View> first = sheets->presented();
    copyButton(sheets->presented())->tap();
    part<view::ButtonView>(sheets->presented(), ErrorDetailSheetView::kCloseButtonIdentifier)->tap();
    EXPECT_FALSE(sheets->presented());
    EXPECT_EQ(closed, 1);
    // The sheet must be gone although its reset is still waiting, so the waiting task may not own
    // it. If it did, each closed sheet would stay in memory until its second was over.
    EXPECT_TRUE(first.expired());

    // The first copy was at 0 and the second comes at 500 ms. The first sheet's reset falls due at
    // 1000, when the second button has been confirming for half a second, and the second's own at
    // 1500.
    loop_.advance(500ms);
    ErrorDetailSheetView::present(sheets, "second", environment());
    const auto copy = copyButton(sheets->presented());
    EXPECT_EQ(copy->title(), "Copy to clipboard");
    copy->tap();
    // The first sheet's reset, still waiting when it closed, ends now and must not reach this sheet.
    loop_.advance(500ms);
    EXPECT_EQ(copy->title(), "✓ Copied");
    loop_.advance(500ms);
    EXPECT_EQ(copy->title(), "Copy to clipboard");
    EXPECT_EQ(sheets->presentations(), 2);
}

}  // namespace
}  // namespace tavit::app::ui
