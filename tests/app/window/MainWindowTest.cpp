#include "tavit/app/window/MainWindow.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DisplayTest.h"
#include "tavit/app/shell/AppDelegate.h"
#include "tavit/app/shell/Application.h"
#include "tavit/app/ui/ErrorDetailSheetView.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/gtk/GtkSheetPresenter.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/view/Controls.h"

namespace tavit::app::window {
namespace {

namespace view = platform::view;
using common::environment::Environment;

// Runs the default main context until `done` holds, then a few turns more so that layout and drawing
// settle.
void settle(
    const std::function<bool()>& done = [] { return true; },
    const std::source_location& where = std::source_location::current()) {
    tavit::testing::waitUntilInMainContext(done, {}, tavit::testing::kSlowWaitLimit, where);
    for (int i = 0; i < 20; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

GtkWidget* named(GtkWidget* widget, const std::string& name) {
    if (name == gtk_widget_get_name(widget)) {
        return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = named(child, name)) {
            return found;
        }
    }
    return nullptr;
}

view::Rect bounds(GtkWidget* widget, GtkWidget* in) {
    graphene_rect_t rect;
    if (!gtk_widget_compute_bounds(widget, in, &rect)) {
        return {};
    }
    return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

std::shared_ptr<view::View> greeting() {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical);
    auto text = std::make_shared<view::TextView>("Loading...", view::Font::system(13), view::Color{});
    text->set_identifier("greeting");
    stack->add_subview(std::move(text));
    return stack;
}

// The application's end as the program wires it: the window's close tells the application.
class RecordingDelegate final : public shell::ApplicationDelegate {
  public:
    void applicationDidFinishLaunching() override {}
    void applicationWillTerminate() override { events.push_back("will terminate"); }
    bool applicationShouldTerminateAfterLastWindowClosed() const override { return true; }
    std::vector<std::string> events;
};

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        // This thread is the main thread, as the app's run loop makes it.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        acquired_ = true;
    }
    void TearDown() override {
        if (acquired_) {
            g_main_context_release(nullptr);
        }
    }

    bool acquired_ = false;
};

TEST_F(MainWindowTest, TheWindowHasTheEnvironmentsTitleAndShowsTheRootView) {
    struct Case {
        Environment environment;
        const char* title;
    };
    for (const Case& c : {Case{Environment::production, "Tavit"}, Case{Environment::stage, "Tavit (stage)"},
                          Case{Environment::auth2, "Tavit (auth2)"}}) {
        SCOPED_TRACE(c.title);
        MainWindow window({.title = shell::AppDelegate::windowTitle(c.environment)}, {});
        window.show(greeting);
        settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); });
        EXPECT_STREQ(gtk_window_get_title(window.window()), c.title);
        EXPECT_FALSE(gtk_window_get_resizable(window.window()));
        EXPECT_TRUE(gtk_window_get_deletable(window.window()));
        const view::Rect content = bounds(window.content(), GTK_WIDGET(window.window()));
        EXPECT_GE(content.width, 480);
        EXPECT_GE(content.height, 300);
        GtkWidget* label = named(window.content(), "greeting");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(gtk_widget_get_mapped(label));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Loading...");
    }
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheApplicationAndKeepsTheWindow) {
    platform::async::GlibMainExecutor main;
    int stops = 0;
    shell::Application application(main, [&] { ++stops; });
    RecordingDelegate delegate;
    application.setDelegate(&delegate);
    MainWindow window({.title = "Tavit"}, [&application] { application.lastWindowClosed(); });
    window.show(greeting);
    settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); });

    window.close();
    settle();
    EXPECT_EQ(delegate.events, std::vector<std::string>{"will terminate"});
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(application.isTerminated());
    // Hidden, not released: the owner still holds a live window.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
    EXPECT_STREQ(gtk_window_get_title(window.window()), "Tavit");
    application.setDelegate(nullptr);
    main.close();
}

TEST_F(MainWindowTest, TheErrorDetailsAreASheetModalToTheWindowThatItsCloseButtonEnds) {
    platform::async::GlibMainExecutor main;
    platform::async::AsyncScope scope("sheet");
    platform::async::SteadyClock clock;
    MainWindow window({.title = "Tavit (stage)"}, {});
    window.show(greeting);
    settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); });

    std::string details = "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n";
    for (int i = 0; i < 40; ++i) {
        details += "line " + std::to_string(i) + " of an error that goes on well beyond the box's width\n";
    }
    int dismissed = 0;
    ui::ErrorDetailSheetView::Environment environment{
        .dismiss = {},
        .ui = {main, scope, clock},
        .texts = ui::Texts::english(),
        .pasteboard = std::make_shared<platform::gtk::GtkPasteboard>()};
    ui::ErrorDetailSheetView::present(window.sheets(), details, environment, [&] { ++dismissed; });
    auto* sheets = static_cast<platform::gtk::GtkSheetPresenter*>(window.sheets().get());
    GtkWindow* sheet = sheets->sheet_window();
    ASSERT_NE(sheet, nullptr);
    settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); });
    EXPECT_EQ(gtk_window_get_transient_for(sheet), window.window());
    EXPECT_TRUE(gtk_window_get_modal(sheet));

    GtkWidget* root = gtk_window_get_child(sheet);
    GtkWidget* box = named(root, "NSScrollView");
    GtkWidget* text = named(root, ui::ErrorDetailSheetView::kTextIdentifier);
    GtkWidget* close = named(root, ui::ErrorDetailSheetView::kCloseButtonIdentifier);
    GtkWidget* copy = named(root, ui::ErrorDetailSheetView::kCopyButtonIdentifier);
    ASSERT_TRUE(box && text && close && copy);
    const view::Rect sheetFrame = bounds(root, GTK_WIDGET(sheet));
    EXPECT_EQ(sheetFrame.width, 336);
    EXPECT_EQ(sheetFrame.height, 336);
    EXPECT_EQ(bounds(box, root), (view::Rect{24, 16, 288, 240}));
    // Long lines wrap inside the box, and what does not fit scrolls.
    EXPECT_LE(bounds(text, box).width, 288);
    GtkAdjustment* scrolled = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(box));
    EXPECT_GT(gtk_adjustment_get_upper(scrolled), gtk_adjustment_get_page_size(scrolled));
    const view::Rect closeFrame = bounds(close, root);
    const view::Rect copyFrame = bounds(copy, root);
    EXPECT_EQ((view::Size{closeFrame.width, closeFrame.height}), (view::Size{65, 32}));
    EXPECT_EQ((view::Size{copyFrame.width, copyFrame.height}), (view::Size{134, 32}));
    EXPECT_LT(closeFrame.x + closeFrame.width, copyFrame.x);
    EXPECT_EQ(copyFrame.x + copyFrame.width, 336 - 16);
    EXPECT_EQ(copyFrame.y + copyFrame.height, 336 - 16);

    g_signal_emit_by_name(close, "clicked");
    settle();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(sheets->sheet_window(), nullptr);
    EXPECT_EQ(window.sheets()->presented(), nullptr);

    // A sheet still open when the window closes goes with it.
    ui::ErrorDetailSheetView::present(window.sheets(), "again", environment, [&] { ++dismissed; });
    settle();
    window.close();
    settle();
    EXPECT_EQ(dismissed, 2);
    EXPECT_EQ(sheets->sheet_window(), nullptr);
    main.close();
    scope.close();
}

TEST_F(MainWindowTest, AScreenshotOfTheContentIsAPng) {
    MainWindow window({.title = "Tavit"}, {});
    window.show(greeting);
    settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); });
    const std::filesystem::path png =
        std::filesystem::temp_directory_path() / ("tavit-main-window-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(platform::gtk::save_png(window.content(), png));
    std::ifstream in(png, std::ios::binary);
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
    std::filesystem::remove(png);
}

}  // namespace
}  // namespace tavit::app::window
