// The window content as GTK draws it with the bundle's colours, fonts and pictures: the measured geometry of
// the main menu, information, error and finished screens (content size, logo frame, divider, text wrapped
// at its frame's width), and the spinner and a change of screen caught at frames in the middle of their
// animations, on a clock the test moves, and a screen replaced before its first frame fading out drawn whole.
// Each screen is saved as a PNG in the build's "screens" folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppLook.h"
#include "DisplayTest.h"
#include "ViewTestSupport.h"
#include "tavit/app/ui/AppControls.h"
#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/ContentView.h"
#include "tavit/app/ui/Spinner.h"
#include "tavit/app/ui/TavitLogo.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::app::ui {
namespace {

namespace fs = std::filesystem;
namespace view = platform::view;
using common::environment::Environment;
using shell::AppState;
using testing::button;

struct DrawnFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class WindowDrawingDisplayTest : public ::testing::Test, public testing::ViewFixture {
  protected:
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        testing::useTheAppsLook(TAVIT_APP_COLORS_FILE);
        platform::gtk::set_animation_clock([this] { return now_; });
        dependencies_.resources = TAVIT_APP_RESOURCES_DIR;
        fs::create_directories(kScreens);
    }
    void TearDown() override {
        hosting_.reset();
        content_.reset();
        if (window_ != nullptr) {
            gtk_window_destroy(GTK_WINDOW(window_));
        }
        settle();
        platform::gtk::set_animation_clock({});
    }

    // The window as the app opens it is wider than the frame (480 x 300) and grows to what it holds.
    void open(AppState::ActiveView first, Environment environment = Environment::production, int width = 368,
              int height = 408) {
        make(std::move(first), environment);
        present(width, height);
    }
    void make(AppState::ActiveView first, Environment environment = Environment::production) {
        appState_ = std::make_shared<AppState>(nullptr, std::move(first));
        content_ =
            std::make_unique<ContentView>(shell::BuildInfo(3967, "1.14.1", "3f9c2a1b7e", "main", "a1b2c3d"),
                                          "42", environment, appState_, dependencies_);
        hosting_ = std::make_unique<platform::gtk::HostingWidget>([this] { return content_->view(); });
    }
    void present(int width = 368, int height = 408) {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_child(GTK_WINDOW(window_), hosting_->widget());
        gtk_window_present(GTK_WINDOW(window_));
        settle();
    }

    static void settle() {
        for (int i = 0; i < 30; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Every widget of a name, in pre-order.
    std::vector<GtkWidget*> named(const std::string& name) const {
        std::vector<GtkWidget*> found;
        collect(hosting_->widget(), name, found);
        return found;
    }
    static void collect(GtkWidget* widget, const std::string& name, std::vector<GtkWidget*>& found) {
        if (gtk_widget_get_name(widget) == name) {
            found.push_back(widget);
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            if (!GTK_IS_NATIVE(child)) {
                collect(child, name, found);
            }
        }
    }
    DrawnFrame frameOf(GtkWidget* widget) const {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget, hosting_->widget(), &bounds));
        return {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
    }
    DrawnFrame frameNamed(const std::string& name) const {
        const auto widgets = named(name);
        EXPECT_FALSE(widgets.empty()) << name;
        return widgets.empty() ? DrawnFrame{} : frameOf(widgets.front());
    }
    void save(const std::string& name) const {
        EXPECT_TRUE(platform::gtk::save_png(hosting_->widget(), fs::path(kScreens) / (name + ".png")))
            << name;
    }

    // How many pixels of the drawn content inside `frame` have `color` (each channel within 8 of it).
    int pixelsOf(const view::Color& color, const DrawnFrame& frame) const {
        const auto texture = platform::gtk::render_texture(hosting_->widget());
        const std::optional<view::Color::Rgb> rgb = color.rgb();
        if (!texture || !rgb) {
            ADD_FAILURE() << "nothing drawn";
            return 0;
        }
        const int width = gdk_texture_get_width(texture.get());
        const int height = gdk_texture_get_height(texture.get());
        std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
        gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
        int count = 0;
        for (int y = std::max(0, static_cast<int>(frame.y));
             y < std::min(height, int(frame.y + frame.height)); ++y) {
            for (int x = std::max(0, static_cast<int>(frame.x));
                 x < std::min(width, int(frame.x + frame.width)); ++x) {
                // Premultiplied B, G, R, A: the content is opaque.
                const guchar* at = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                count += std::abs(at[2] - rgb->red) <= 8 && std::abs(at[1] - rgb->green) <= 8 &&
                         std::abs(at[0] - rgb->blue) <= 8;
            }
        }
        return count;
    }

    static constexpr const char* kScreens = TAVIT_SCREENSHOT_DIR;
    double now_ = 1000;
    std::shared_ptr<AppState> appState_;
    std::unique_ptr<ContentView> content_;
    std::unique_ptr<platform::gtk::HostingWidget> hosting_;
    GtkWidget* window_ = nullptr;
};

TEST_F(WindowDrawingDisplayTest, EachScreenIsDrawnAtTheLayoutsMeasures) {
    open(AppState::Main{{button("Open Onboarding", shell::AppButtonStyle::primary, "Downloading..."),
                         button("Check installation"), button("Contact support"), button("Get logs"),
                         button("Uninstall")}});
    const struct {
        const char* name;
        AppState::ActiveView view;
        bool hasBody;
        bool wraps;
    } screens[] = {
        {"main-menu", appState_->activeView(), false, false},
        {"powerpoint-running",
         AppState::Info{"PowerPoint is running", "To continue the installation, please close PowerPoint.",
                        button("Close PowerPoint")},
         true, true},
        {"error",
         AppState::Error{"Tavit cannot be installed",
                         "Installation wasn’t completed. Please contact support.", "details", std::nullopt},
         true, true},
        {"installed",
         AppState::Finished{"Installation finished", "Tavit is ready to use in PowerPoint.",
                            button("Open Onboarding", shell::AppButtonStyle::primary, "Downloading...")},
         true, false},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        appState_->setActiveView(screen.view);
        settle();
        now_ += 1;  // past the change's fade
        settle();
        loop_.run_until_idle();
        loop_.advance(std::chrono::milliseconds(500));  // the checkmark's wait
        settle();
        now_ += 1;  // the checkmark drawn
        settle();
        save(screen.name);

        const DrawnFrame content = frameOf(hosting_->widget());
        EXPECT_EQ(content.width, 368);
        EXPECT_EQ(content.height, 408);

        // The logo's frame: 64 x 32, centred, 24 points below the top.
        const DrawnFrame logo = frameNamed(TavitLogo::kFrameIdentifier);
        EXPECT_EQ(logo.width, 64);
        EXPECT_EQ(logo.height, 32);
        EXPECT_EQ(logo.y, 24);
        EXPECT_EQ(logo.x, (368 - 64) / 2);

        // One line of one point across the content, above the footer.
        const DrawnFrame divider = frameNamed(ContentView::kDividerIdentifier);
        const DrawnFrame footer = frameNamed(ContentView::kFooterIdentifier);
        EXPECT_EQ(divider.height, 1);
        EXPECT_EQ(divider.width, 368);
        EXPECT_LE(divider.y + divider.height, footer.y);
        EXPECT_LE(footer.y + footer.height, 408);

        // The texts keep their 240-point frame and wrap in it.
        const auto frameTexts = named(FrameText::kIdentifier);
        ASSERT_EQ(frameTexts.size(), 1u);
        const DrawnFrame text = frameOf(frameTexts.front());
        EXPECT_EQ(text.width, FrameText::kWidth);
        EXPECT_EQ(text.x, (368 - FrameText::kWidth) / 2);
        GtkWidget* heading = gtk_widget_get_first_child(frameTexts.front());
        ASSERT_NE(heading, nullptr);
        GtkWidget* body = gtk_widget_get_next_sibling(heading);
        EXPECT_EQ(body != nullptr, screen.hasBody);
        if (body != nullptr) {
            const DrawnFrame bodyFrame = frameOf(body);
            EXPECT_LE(bodyFrame.width, FrameText::kWidth);
            const DrawnFrame headingFrame = frameOf(heading);
            // Wrapped: two lines at least (14-point text under a single 16-point heading line); else one.
            if (screen.wraps) {
                EXPECT_GT(bodyFrame.height, 1.5 * headingFrame.height) << bodyFrame.height;
            } else {
                EXPECT_LT(bodyFrame.height, 1.5 * headingFrame.height) << bodyFrame.height;
            }
        }
        EXPECT_LT(text.y, divider.y);
        EXPECT_GT(text.y, logo.y + logo.height);
    }
}

// The colour drawn at (x, y) of a saved screen, as #RRGGBB.
std::string drawnColor(const fs::path& picture, int x, int y) {
    const auto texture =
        platform::gtk::GObjectRef<GdkTexture>::adopt(gdk_texture_new_from_filename(picture.c_str(), nullptr));
    if (!texture) {
        return "unreadable";
    }
    const int width = gdk_texture_get_width(texture.get());
    std::vector<guchar> pixels(static_cast<std::size_t>(width) * gdk_texture_get_height(texture.get()) * 4);
    gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
    // Premultiplied B, G, R, A in memory; the screen is opaque.
    const guchar* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", pixel[2], pixel[1], pixel[0]);
    return text;
}

TEST_F(WindowDrawingDisplayTest, TheFullMainMenuFitsTheFrameAndTheBackgroundReachesTheWindowsEdges) {
    // Outside production the footer has three build lines: the main menu still fits 368 x 408.
    open(AppState::Main{{button("Open Onboarding", shell::AppButtonStyle::primary, "Downloading..."),
                         button("Check installation"), button("Contact support"), button("Get logs"),
                         button("Uninstall")}},
         Environment::test, 480, 300);
    const DrawnFrame content = frameOf(hosting_->widget());
    EXPECT_EQ(content.width, 480);
    EXPECT_EQ(content.height, 408);
    const DrawnFrame footer = frameNamed(ContentView::kFooterIdentifier);
    int lines = 0;
    for (GtkWidget* line = gtk_widget_get_first_child(named(ContentView::kFooterIdentifier).front()); line;
         line = gtk_widget_get_next_sibling(line)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3);
    EXPECT_LE(footer.y + footer.height, 408);
    EXPECT_EQ(frameNamed(TavitLogo::kFrameIdentifier).y, 24);
    EXPECT_EQ(frameNamed(TavitLogo::kFrameIdentifier).x, (480 - 64) / 2);
    save("main-menu-build-lines");
    // Beside the frame, the window's own background colour, not the toolkit's grey.
    const fs::path picture = fs::path(kScreens) / "main-menu-build-lines.png";
    EXPECT_EQ(drawnColor(picture, 10, 200), "#FFFFFF");
    EXPECT_EQ(drawnColor(picture, 470, 200), "#FFFFFF");

    // A shorter screen fading in over the menu is laid out in its place from the start: nothing moves
    // when the menu is gone (a button that moved would take a click meant for another).
    appState_->setActiveView(AppState::Confirmation{"Are you sure you want to uninstall Tavit?", std::nullopt,
                                                    button("Uninstall"), button("Close")});
    settle();
    const double changed = now_;
    now_ = changed + 0.175;
    settle();
    const auto texts = [this] { return named(FrameText::kIdentifier); };
    ASSERT_EQ(texts().size(), 2u);
    const DrawnFrame coming = frameOf(texts().back());
    now_ = changed + 0.35;
    settle();
    ASSERT_EQ(texts().size(), 1u);
    const DrawnFrame settled = frameOf(texts().front());
    EXPECT_EQ(settled.y, coming.y);
    EXPECT_EQ(settled.height, coming.height);
}

TEST_F(WindowDrawingDisplayTest, TheSpinnerAndAChangeOfScreenAreDrawnBetweenTheirEnds) {
    open(AppState::Wait{"Installing Tavit", "Please wait..."});
    // The spinner came on screen and takes its first step: 240 degrees and from 0.1 to 0.9 in one second.
    loop_.run_until_idle();
    const auto arcs = named(Spinner::kIdentifier);
    ASSERT_EQ(arcs.size(), 1u);
    const double start = now_;
    const struct {
        double at;
        double rotation;
        double end;
        const char* picture;
    } frames[] = {{0, -180, 0.1, nullptr},
                  {0.25, -120, 0.3, "spinner-quarter"},
                  {0.5, -60, 0.5, "spinner-half"},
                  {1, 60, 0.9, nullptr}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.at);
        now_ = start + frame.at;
        settle();
        const auto shown = platform::gtk::presented_path(arcs.front());
        ASSERT_TRUE(shown.has_value());
        EXPECT_NEAR(shown->rotation_degrees, frame.rotation, 0.01);
        EXPECT_NEAR(shown->trim_to, frame.end, 0.001);
        if (frame.picture != nullptr) {
            save(frame.picture);
        }
    }

    // A new screen fades in over the old one in 0.35 seconds, ease-in-out: half way at half the time.
    appState_->setActiveView(AppState::Info{"PowerPoint is running",
                                            "To continue the installation, please close PowerPoint.",
                                            button("Close PowerPoint")});
    settle();
    const double changed = now_;
    const auto layers = [this] {
        std::vector<double> opacities;
        const auto boxes = named(ContentView::kTransitionIdentifier);
        EXPECT_EQ(boxes.size(), 1u);
        for (GtkWidget* child = gtk_widget_get_first_child(boxes.front()); child;
             child = gtk_widget_get_next_sibling(child)) {
            opacities.push_back(gtk_widget_get_opacity(child));
        }
        return opacities;
    };
    EXPECT_EQ(layers(), (std::vector<double>{1, 0}));  // the wait screen, the information coming
    now_ = changed + 0.175;
    settle();
    const std::vector<double> half = layers();
    ASSERT_EQ(half.size(), 2u);
    EXPECT_NEAR(half[0], 0.5, 0.01);
    EXPECT_NEAR(half[1], 0.5, 0.01);
    save("transition-half");
    now_ = changed + 0.35;
    settle();
    EXPECT_EQ(layers(), (std::vector<double>{1}));
    EXPECT_EQ(named(Spinner::kIdentifier).size(), 0u);
}

// The app's first screen: the flow replaces it before its first frame, and it fades out over the next one
// drawn as it was, its spinner too, though the app state has let go of it.
TEST_F(WindowDrawingDisplayTest, AWaitScreenReplacedBeforeItsFirstFrameFadesOutWithItsSpinner) {
    make(AppState::Wait{"Loading...", "Please wait"});
    appState_->setActiveView(AppState::Main{{button("Open Onboarding", shell::AppButtonStyle::primary)}});
    present();
    // The fade has begun and stays at its start on the test's clock: the wait screen is drawn whole.
    const auto arcs = named(Spinner::kIdentifier);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(named(ContentView::kTransitionIdentifier).size(), 1u);
    const DrawnFrame arc = frameOf(arcs.front());
    EXPECT_EQ(arc.width, Spinner::kDiameter);
    EXPECT_EQ(arc.height, Spinner::kDiameter);
    save("wait-replaced-before-first-frame");
    EXPECT_GT(pixelsOf(testing::bundleColors(TAVIT_APP_COLORS_FILE).at(AppColor::buttonGreen.name), arc), 0);
}

}  // namespace
}  // namespace tavit::app::ui
