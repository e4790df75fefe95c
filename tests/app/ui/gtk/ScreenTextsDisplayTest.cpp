// The window's texts as GTK draws them with the bundle's fonts, read back from the drawn pixels: each text's
// lines step by its font's own line plus its spacing (the screens' headings and bodies, the guidance text and
// the details sheet's text), and the window and the content's frame keep their size on every screen, the
// longest shipped texts and a longer translation included, with nothing of a text cut.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppLook.h"
#include "DisplayTest.h"
#include "DrawnLines.h"
#include "ViewTestSupport.h"
#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/ContentView.h"
#include "tavit/app/ui/ErrorDetailSheetView.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/view/Pasteboard.h"

namespace tavit::app::ui {
namespace {

namespace view = platform::view;
using common::environment::Environment;
using platform::gtk::testing::DrawnRect;
using shell::AppState;
using testing::button;

// The label that shows `text` under `root`; null when none does.
GtkWidget* labelShowing(GtkWidget* root, const std::string& text) {
    // The whole text must be equal, not just contained, so a text that is the beginning of another
    // cannot be mistaken for it.
    if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root))) {
        return root;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = labelShowing(child, text)) {
            return found;
        }
    }
    return nullptr;
}

// Depth first, the root included: the first widget with the name is returned, and null when there
// is none.
GtkWidget* namedUnder(GtkWidget* root, const std::string& name) {
    if (gtk_widget_get_name(root) == name) {
        return root;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = namedUnder(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Lines of the same letters, so that every line's ink starts at the same height.
std::string lines(const char* letters, int count) {
    // lines("HH", 3) gives "HH\nHH\nHH", with no line feed at the end. A count below one still
    // gives one line.
    std::string text = letters;
    for (int i = 1; i < count; ++i) {
        text.append("\n").append(letters);
    }
    return text;
}

// Shows one window at a time: show() opens it, change() swaps the screen inside it, and
// closeWindow() must come before the next show(), which overwrites window_ without destroying what
// it held. Time for animations stands still unless a test moves now_.
class ScreenTextsDisplayTest : public ::testing::Test, public testing::ViewFixture {
  protected:
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        testing::useTheAppsLook(TAVIT_APP_COLORS_FILE);
        // Fades follow now_ instead of real time, so how far one has come does not depend on how
        // fast the test runs.
        platform::gtk::set_animation_clock([this] { return now_; });
        // Set before any ContentView is made, because showContent() passes dependencies_ to its
        // constructor.
        dependencies_.resources = TAVIT_APP_RESOURCES_DIR;
        std::filesystem::create_directories(TAVIT_SCREENSHOT_DIR);
    }
    void TearDown() override {
        // The hosting widget goes first, since its body calls into content_. The window may
        // already be gone through closeWindow(), hence the null check.
        hosting_.reset();
        content_.reset();
        if (window_ != nullptr) {
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        settle();
        // The clock's function captures this fixture, so it must be taken out before the fixture
        // is destroyed.
        platform::gtk::set_animation_clock({});
    }

    // A window as the app's: 480 x 300 asked for, not resizable, growing to what it holds.
    void show(std::function<std::shared_ptr<view::View>()> body) {
        hosting_ = std::make_unique<platform::gtk::HostingWidget>(std::move(body));
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 480, 300);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_child(GTK_WINDOW(window_), hosting_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        // Sizes and bounds mean nothing until the window is mapped and its content has a height,
        // so the wait is on that condition and not on a fixed time.
        tavit::testing::waitUntilInMainContext(
            [this] {
                return gtk_widget_get_mapped(window_) && gtk_widget_get_height(hosting_->widget()) > 0;
            },
            "the window to be mapped with its content");
        settle();
    }
    void showContent(AppState::ActiveView first) {
        appState_ = std::make_shared<AppState>(nullptr, std::move(first));
        content_ =
            std::make_unique<ContentView>(shell::BuildInfo(3967, "1.14.1", "3f9c2a1b7e", "main", "a1b2c3d"),
                                          "42", Environment::test, appState_, dependencies_);
        // The body reads content_ through the fixture on each call, so content_ must stay set for
        // as long as this hosting widget lives.
        show([this] { return content_->view(); });
    }
    // A new screen, past its fade.
    void change(AppState::ActiveView next) {
        // The first settle() lets the new screen appear and its fade begin at the present now_.
        // Moving the clock by 1 then takes it past the end, and the second settle() draws the
        // result. Moving the clock before the first settle() would let the fade begin at the later
        // time and still be under way.
        appState_->setActiveView(std::move(next));
        settle();
        now_ += 1;
        settle();
    }
    static void settle() {
        // Thirty rounds of 5 ms, so at least 150 ms pass while pending events are handled.
        for (int i = 0; i < 30; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The drawn line step of the label showing `text`, or of the details sheet's text (drawn by lines, not
    // a label) when no label shows it.
    double stepOf(const std::string& text) const {
        GtkWidget* label = labelShowing(hosting_->widget(), text);
        if (label == nullptr) {
            label = namedUnder(hosting_->widget(), ErrorDetailSheetView::kTextIdentifier);
        }
        // An EXPECT does not stop the function, so the null case is handled again below and gives
        // a step of 0.
        EXPECT_NE(label, nullptr) << text;
        graphene_rect_t bounds;
        if (label == nullptr || !gtk_widget_compute_bounds(label, hosting_->widget(), &bounds)) {
            return 0;
        }
        // The whole hosting widget is drawn and the label's bounds are taken in its coordinates,
        // so the rectangle picks out this text alone in the picture.
        const auto texture = platform::gtk::render_texture(hosting_->widget());
        EXPECT_TRUE(texture);
        if (!texture) {
            return 0;
        }
        const auto runs = platform::gtk::testing::ink_runs(
            texture.get(),
            DrawnRect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height});
        // There must be one run of ink for each line: two line feeds mean three runs. Were two
        // lines to touch and merge into one run, the step worked out from the runs would be wrong.
        EXPECT_EQ(runs.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') + 1))
            << text;
        return platform::gtk::testing::line_step(runs);
    }

    void closeWindow() {
        hosting_.reset();
        content_.reset();
        gtk_window_destroy(GTK_WINDOW(window_));
        // Cleared so that TearDown() does not destroy the same window a second time.
        window_ = nullptr;
    }
    // The details sheet of `report` alone in the window, copying to `pasteboard`.
    void showSheet(const std::string& report, const std::shared_ptr<view::Pasteboard>& pasteboard) {
        // The report and pasteboard are captured by value, because the body is kept by the hosting
        // widget after showSheet() has returned.
        show([this, report, pasteboard] {
            auto sheet =
                ErrorDetailSheetView::make(report, ErrorDetailSheetView::kDefaultRadius, "Copy to clipboard",
                                           {.dismiss = [] {},
                                            .ui = dependencies_.ui,
                                            .texts = Texts::english(),
                                            .pasteboard = pasteboard});
            // Alone in the window the sheet has no content view behind it, so it is given the
            // app's background here.
            sheet->set_decoration({.fill = AppColor::background});
            return sheet;
        });
    }

    // The time the animation clock reports. Only change() moves it, so just the differences count
    // and not the starting value.
    double now_ = 1000;
    std::shared_ptr<AppState> appState_;
    std::unique_ptr<ContentView> content_;
    // Declared after content_, so even without TearDown() it would be destroyed first.
    std::unique_ptr<platform::gtk::HostingWidget> hosting_;
    GtkWidget* window_ = nullptr;
};

// Used to measure the sheet text's own line step. It has to be the font the sheet draws with, or
// the spacing found by subtracting the two steps means nothing.
const view::Font kSheetFont{"Monaco", 11, view::FontWeight::regular, true};

TEST_F(ScreenTextsDisplayTest, EachTextStepsByItsFontsOwnLinePlusItsSpacing) {
    // The fonts' own line steps: the same lines drawn without spacing.
    const std::string heading = lines("HHHH", 3);
    // Each text has its own number of letters in a line, so labelShowing() finds the right label
    // and the map below keeps a separate entry for each.
    const std::string body = lines("HHH", 3);
    const std::string guidance = lines("HH", 4);
    const std::string details = lines("HHHHH", 4);
    // The line step of each text without spacing, keyed by the text itself. It is measured in a
    // first window and compared with the real screens afterwards.
    std::map<std::string, double> own;
    {
        // Plain text views in a bare stack, in the same fonts and without added line spacing, give
        // the reference steps.
        show([&] {
            auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center);
            stack->add_subview(
                std::make_shared<view::TextView>(heading, AppFont::heading(), AppColor::heading));
            stack->add_subview(std::make_shared<view::TextView>(body, AppFont::body(), AppColor::frameText));
            stack->add_subview(std::make_shared<view::TextView>(details, kSheetFont, view::Color{}));
            stack->set_decoration({.fill = AppColor::background});
            return stack;
        });
        for (const std::string* text : {&heading, &body, &details}) {
            own[*text] = stepOf(*text);
        }
        // The guidance text is in the body's font.
        own[guidance] = own[body];
        // This window must be gone before showContent() opens the next one, as show() replaces the
        // pointer to it.
        closeWindow();
    }

    // The screens: a heading and a body, the guidance text, and the details sheet.
    showContent(AppState::Info{heading, body, button("Close")});
    // The added spacing is what is tested, whatever the font's own line is: with an own step of
    // 20, the drawn step must lie between 31.25 and 32.75.
    EXPECT_NEAR(stepOf(heading), own[heading] + 12, 0.75) << "the font's own " << own[heading];
    EXPECT_NEAR(stepOf(body), own[body] + 12, 0.75) << "the font's own " << own[body];
    change(AppState::Guidance{"Allow Full Disk Access", guidance, "fullDiskAccessGuide", "guide",
                              button("Open System Settings"), button("Close")});
    // Guidance adds 3 points, not the 12 of an ordinary body, although both use the same font. Its
    // four lines against the body's three do not matter, since a step is the distance from one
    // line to the next.
    EXPECT_NEAR(stepOf(guidance), own[guidance] + 3, 0.75) << "the font's own " << own[guidance];
    EXPECT_TRUE(platform::gtk::save_png(hosting_->widget(),
                                        std::filesystem::path(TAVIT_SCREENSHOT_DIR) / "guidance-lines.png"));

    closeWindow();
    showSheet(details, std::make_shared<view::RecordingPasteboard>());
    // No label shows the sheet's text, so stepOf() finds it by its identifier here; in the first
    // window the same text was an ordinary label.
    EXPECT_NEAR(stepOf(details), own[details] + 4, 0.75) << "the font's own " << own[details];
}

TEST_F(ScreenTextsDisplayTest, TheDetailsSheetDrawsEachLineOfAReportOnceWhateverEndsIt) {
    // One pasteboard serves all the sheets of this test, so its writes add up and the latest is
    // the one to compare.
    const auto pasteboard = std::make_shared<view::RecordingPasteboard>();
    // The drawn lines of the sheet's text, top to bottom.
    const auto drawnLines = [&] {
        GtkWidget* text = namedUnder(hosting_->widget(), ErrorDetailSheetView::kTextIdentifier);
        EXPECT_NE(text, nullptr);
        graphene_rect_t bounds;
        // Returns no lines when the text or its bounds are missing, so the caller's check on the
        // count fails instead of a null widget being used.
        if (text == nullptr || !gtk_widget_compute_bounds(text, hosting_->widget(), &bounds)) {
            return std::vector<platform::gtk::testing::InkRun>{};
        }
        const auto texture = platform::gtk::render_texture(hosting_->widget());
        EXPECT_TRUE(texture);
        return texture ? platform::gtk::testing::ink_runs(
                             texture.get(), DrawnRect{bounds.origin.x, bounds.origin.y, bounds.size.width,
                                                      bounds.size.height})
                       : std::vector<platform::gtk::testing::InkRun>{};
    };

    // Four lines of the same letters, each ending as a report's lines may end: drawn as four lines one step
    // apart, as the same lines ending in line feeds are, none over another.
    const std::string letters = "HHHHH";
    // The sheet with plain line feeds is the reference: its step and the ink height of each line
    // are what the other endings are held to.
    showSheet(lines(letters.c_str(), 4), pasteboard);
    const auto fed = drawnLines();
    // An assertion and not an expectation, because the loop below reads fed[i] for four lines.
    ASSERT_EQ(fed.size(), 4u);
    const double step = platform::gtk::testing::line_step(fed);
    closeWindow();
    const struct {
        const char* name;
        const char* end;
    } ends[] = {{"a carriage return", "\r"},
                {"CR LF", "\r\n"},
                {"LINE SEPARATOR", "\xE2\x80\xA8"},
                {"PARAGRAPH SEPARATOR", "\xE2\x80\xA9"},
                {"form feed", "\f"},
                {"NEL", "\xC2\x85"},
                {"vertical tab", "\v"}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        // Three endings between four lines, and none after the last. CR LF has to count as one
        // ending; taken as two, it would leave an empty line after each line and double the step.
        showSheet(letters + end.end + letters + end.end + letters + end.end + letters, pasteboard);
        const auto drawn = drawnLines();
        ASSERT_EQ(drawn.size(), 4u);
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            // Each line is measured from the first, so small errors cannot add up unnoticed. With
            // a step of 18 the tops must lie at 0, 18, 36 and 54, each within 0.75.
            EXPECT_NEAR(drawn[i].top - drawn[0].top, step * static_cast<double>(i), 0.75) << "line " << i;
            // The ink height must match exactly: a line drawn over another, or a visible mark for
            // the ending, could change it.
            EXPECT_EQ(drawn[i].bottom - drawn[i].top, fed[i].bottom - fed[i].top) << "line " << i;
        }
        closeWindow();
    }

    // Bytes that are not text: drawn with replacement characters, and copied as drawn.
    for (const std::string& report :
         {std::string(30000, '\xFC'), std::string("HTTP 500\nDatei f\xFCr \xC4nderung gel\xF6scht\n")}) {
        // The byte FC never occurs in valid UTF-8, so the first report is one very long line
        // without a single valid character. The second mixes readable lines with single bytes that
        // do not form UTF-8.
        showSheet(report, pasteboard);
        EXPECT_FALSE(drawnLines().empty());
        GtkWidget* copy = namedUnder(hosting_->widget(), ErrorDetailSheetView::kCopyButtonIdentifier);
        ASSERT_NE(copy, nullptr);
        // Emits the button's signal directly, so no pointer event or focus is needed.
        g_signal_emit_by_name(copy, "clicked");
        // back() on an empty list would be undefined, so this has to stop the test.
        ASSERT_FALSE(pasteboard->writes().empty());
        // The copy is compared with shownText() and not with the raw report, because the user
        // should get the text as it was drawn.
        EXPECT_EQ(pasteboard->writes().back(), ErrorDetailSheetView::shownText(report));
        closeWindow();
    }
}

// Every label under `root`.
void labelsUnder(GtkWidget* root, std::vector<GtkWidget*>& found) {
    // Goes on below a label too, so labels nested in other widgets are found at any depth, in the
    // order of the tree.
    if (GTK_IS_LABEL(root)) {
        found.push_back(root);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        labelsUnder(child, found);
    }
}

TEST_F(ScreenTextsDisplayTest, TheWindowAndTheFrameKeepTheirSizeOnEveryScreenAndNoTextIsCut) {
    using B = UiTexts::Buttons;
    using I = UiTexts::Install;
    using U = UiTexts::Uninstall;
    using F = UiTexts::FullDiskAccess;
    const Texts texts = Texts::english();
    // Texts come from the shipped catalogue, so a longer wording added there is measured here
    // without a change to this test.
    const auto shipped = [&](const LocalizedText& text) { return texts(text); };
    // A translation three times as long as the longest English suggestion.
    const std::string longer = shipped(U::permissionDeniedText) + " " + shipped(U::permissionDeniedText) +
                               " " + shipped(U::permissionDeniedText);
    // The name appears in failure messages and in the screenshot's file name, so two screens with
    // the same name would overwrite each other's picture.
    const struct {
        const char* name;
        AppState::ActiveView view;
    } screens[] = {
        {"error with an action",
         AppState::Error{shipped(U::permissionDeniedTitle), shipped(U::permissionDeniedText), "details",
                         button(shipped(B::close))}},
        {"guidance", AppState::Guidance{shipped(F::checkTitle), shipped(F::checkText), "fullDiskAccessGuide",
                                        shipped(F::imageLabel), button(shipped(B::openSystemSettings)),
                                        button(shipped(B::close))}},
        {"finished, disabled", AppState::Finished{shipped(I::finishedTitle), shipped(I::disabledText),
                                                  button(shipped(B::learnMore))}},
        {"wait", AppState::Wait{shipped(I::installingTitle), shipped(I::fullDiskAccessWaitText)}},
        {"longer translation",
         AppState::Error{shipped(U::permissionDeniedTitle) + " " + shipped(U::permissionDeniedTitle), longer,
                         "details", button(shipped(B::close))}},
        {"confirmation", AppState::Confirmation{shipped(I::repairTitle), std::nullopt,
                                                button(shipped(B::repair)), button(shipped(B::close))}},
    };
    // The main screen comes first and sets the measure: the window's size is read here once, and
    // each later screen must leave it as it is.
    showContent(AppState::Main{{button("Open Onboarding", shell::AppButtonStyle::primary, "Downloading..."),
                                button("Check installation"), button("Contact support"), button("Get logs"),
                                button("Uninstall")}});
    const int width = gtk_widget_get_width(window_);
    const int height = gtk_widget_get_height(window_);
    // The content's height is checked against the fixed size itself, while the window is just
    // compared with its own first size.
    EXPECT_EQ(gtk_widget_get_height(hosting_->widget()), ContentView::kSize.height);
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        // All screens pass through the same window, so a long text that made it grow would show up
        // as a difference from the first size.
        change(screen.view);
        EXPECT_EQ(gtk_widget_get_width(window_), width);
        EXPECT_EQ(gtk_widget_get_height(window_), height);
        EXPECT_EQ(gtk_widget_get_height(hosting_->widget()), ContentView::kSize.height);
        // Each text of the screen has the whole height its lines take at its width: reached by scrolling
        // where the frame has no room for it.
        GtkWidget* area = namedUnder(hosting_->widget(), ContentView::kActiveAreaIdentifier);
        ASSERT_NE(area, nullptr);
        // Searching under the active area leaves out the labels outside it, such as the footer's.
        std::vector<GtkWidget*> labels;
        labelsUnder(area, labels);
        EXPECT_FALSE(labels.empty());
        for (GtkWidget* label : labels) {
            int drawn = 0;
            // Asks the label's own layout for the height its lines take as they are wrapped now;
            // the width is not needed. If that were more than the height the label was given, the
            // last lines would be cut.
            pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), nullptr, &drawn);
            EXPECT_LE(drawn, gtk_widget_get_height(label)) << gtk_label_get_text(GTK_LABEL(label));
        }
        // The area must be a scrolled window. Its adjustment tells how much can be reached by
        // scrolling (upper) and how much is visible at once (page size).
        GtkAdjustment* scrolled = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(area));
        GtkWidget* shown = namedUnder(area, ContentView::kActiveViewIdentifier);
        ASSERT_NE(shown, nullptr);
        int needed = 0;
        // Measured for the width the view really has, because wrapped text needs more height the
        // narrower it is. The value taken is the minimum height, not the natural one.
        gtk_widget_measure(shown, GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(shown), &needed, nullptr,
                           nullptr, nullptr);
        EXPECT_GE(gtk_widget_get_height(shown), needed);
        // A view may be taller than the visible part as long as scrolling reaches its end: if 300
        // points are needed and 250 are visible, upper must be at least 300.
        EXPECT_GE(gtk_adjustment_get_upper(scrolled), needed);
        // For the reader of the test's output; it checks nothing, but shows how near each screen
        // is to scrolling.
        std::printf(
            "%s: the active view needs %d of the %.0f points it has%s\n", screen.name, needed,
            gtk_adjustment_get_page_size(scrolled),
            gtk_adjustment_get_upper(scrolled) > gtk_adjustment_get_page_size(scrolled) ? ", scrolls" : "");
        std::string file = std::string("kept-size-") + screen.name + ".png";
        // Spaces and commas are replaced one by one, so "finished, disabled" becomes
        // "kept-size-finished--disabled.png" with two dashes.
        std::replace_if(
            file.begin(), file.end(), [](char c) { return c == ' ' || c == ','; }, '-');
        EXPECT_TRUE(
            platform::gtk::save_png(hosting_->widget(), std::filesystem::path(TAVIT_SCREENSHOT_DIR) / file));
    }
}

}  // namespace
}  // namespace tavit::app::ui
