#include "tavit/app/window/MainWindow.h"

// Before the X11 headers: their macro None would take the place of one of the test framework's names.
#include <gtest/gtest.h>

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

enum class WindowManagersClose { notAnXServer, carriedOut, refused };

// Asks `window` to close as a window manager does: the ICCCM's WM_DELETE_WINDOW message through the X
// server, on a connection of its own.
//
// Returns once the server has carried the message out: a connection that hangs up right after writing a
// request can lose it, since the X server closes a client whose socket has hung up before it reads what the
// client left there. On a busy machine the server often wakes to the request and the hang-up together, and
// the window never hears of the close. A window manager keeps its connection open; this one waits for the
// server's answer to the request before it hangs up.
WindowManagersClose closeAsTheWindowManagerDoes(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
        return WindowManagersClose::notAnXServer;
    }
    const auto xid = static_cast<xcb_window_t>(gdk_x11_surface_get_xid(surface));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    bool carriedOut = xcb_connection_has_error(connection) == 0;
    if (carriedOut) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xid;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        // The server's answer (an error, or none) comes once it has handled the request.
        const xcb_void_cookie_t request = xcb_send_event_checked(connection, 0, xid, XCB_EVENT_MASK_NO_EVENT,
                                                                 reinterpret_cast<const char*>(&message));
        xcb_generic_error_t* error = xcb_request_check(connection, request);
        carriedOut = error == nullptr && xcb_connection_has_error(connection) == 0 &&
                     message.type != XCB_ATOM_NONE && message.data.data32[0] != XCB_ATOM_NONE;
        std::free(error);
    }
    xcb_disconnect(connection);
    return carriedOut ? WindowManagersClose::carriedOut : WindowManagersClose::refused;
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

// The window manager's close (not the window's own close) with a modal window over it: the toolkit drops
// such a close while the modal window holds its grab; the window closes what is modal over it first, and
// then closes as with nothing open.
TEST_F(MainWindowTest, TheWindowManagersCloseWithASheetOrAModalPanelOpenClosesThemAndTheWindow) {
    platform::async::GlibMainExecutor main;
    platform::async::AsyncScope scope("sheet");
    platform::async::SteadyClock clock;
    for (const bool sheet : {true, false}) {
        SCOPED_TRACE(sheet ? "the details sheet" : "a modal panel");
        int closes = 0;
        MainWindow window({.title = "Tavit (test)"}, [&] { ++closes; });
        window.show(greeting);
        settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); });
        int dismissed = 0;
        GtkWindow* over = nullptr;
        if (sheet) {
            ui::ErrorDetailSheetView::present(
                window.sheets(), "details",
                {.dismiss = {},
                 .ui = {main, scope, clock},
                 .texts = ui::Texts::english(),
                 .pasteboard = std::make_shared<platform::gtk::GtkPasteboard>()},
                [&] { ++dismissed; });
            over = static_cast<platform::gtk::GtkSheetPresenter*>(window.sheets().get())->sheet_window();
        } else {
            // As the save panel is: a window of its own, transient for the window and modal, that hides
            // when it is closed.
            over = GTK_WINDOW(gtk_window_new());
            gtk_window_set_transient_for(over, window.window());
            gtk_window_set_modal(over, TRUE);
            gtk_window_set_hide_on_close(over, TRUE);
            g_signal_connect(over, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer count) -> gboolean {
                                 ++*static_cast<int*>(count);
                                 return FALSE;
                             }),
                             &dismissed);
            gtk_window_present(over);
        }
        ASSERT_NE(over, nullptr);
        settle([&] { return gtk_widget_get_mapped(GTK_WIDGET(over)); });

        const WindowManagersClose close = closeAsTheWindowManagerDoes(window.window());
        if (close == WindowManagersClose::notAnXServer) {
            GTEST_SKIP() << "the display is not an X server's";
        }
        ASSERT_EQ(close, WindowManagersClose::carriedOut) << "the X server did not carry the close out";
        settle([&] { return closes > 0; });
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
        if (sheet) {
            EXPECT_EQ(window.sheets()->presented(), nullptr);
        } else {
            EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(over)));
            gtk_window_destroy(over);
        }
    }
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
