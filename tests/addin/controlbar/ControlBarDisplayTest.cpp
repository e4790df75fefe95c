// The bar drawn by GTK over the PowerPoint stand-in's presenter window.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

#include "ControlBarFixture.h"
#include "DisplayTest.h"
#include "tavit/addin/controlbar/PresenterControlBarHost.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/standins/powerpoint/PowerPointWindows.h"

namespace tavit::addin::controlbar::testing {
namespace {

namespace view = platform::view;

// Lets GTK lay out and draw until `done` holds; false when it never does.
bool pumpUntil(const std::function<bool()>& done) {
    for (int turn = 0; turn < 3000; ++turn) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) {
            return true;
        }
        g_usleep(1000);
    }
    return false;
}

GtkWidget* widgetOf(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
    if (matches(root)) {
        return root;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = widgetOf(child, matches)) {
            return found;
        }
    }
    return nullptr;
}

// The widget's whole box (padding and border included), in its parent's terms.
graphene_rect_t boundsOf(GtkWidget* widget) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    if (widget != nullptr) {
        if (!gtk_widget_compute_bounds(widget, gtk_widget_get_parent(widget), &bounds)) {
            return GRAPHENE_RECT_INIT(0, 0, 0, 0);
        }
    }
    return bounds;
}

std::string dump(GtkWidget* widget, int depth) {
    if (!widget)
        return "null";
    graphene_rect_t b = boundsOf(widget);
    std::string text(depth * 2, ' ');
    text += G_OBJECT_TYPE_NAME(widget);
    text += " " + std::to_string(b.origin.x) + "," + std::to_string(b.origin.y) + " " +
            std::to_string(b.size.width) + "x" + std::to_string(b.size.height) +
            (gtk_widget_get_mapped(widget) ? " mapped" : "") + "\n";
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        text += dump(c, depth + 1);
    return text;
}

GtkWidget* labelWithText(GtkWidget* root, const std::string& text) {
    return widgetOf(root, [&](GtkWidget* widget) {
        return GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) &&
               text == gtk_label_get_text(GTK_LABEL(widget));
    });
}

class ControlBarDisplayTest : public ControlBarTest {
  protected:
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        icons_ = std::filesystem::temp_directory_path() / ("controlbar-icons-" + std::to_string(::getpid()));
        std::filesystem::create_directories(icons_);
        // One real icon; the others are missing and show the fallback symbol.
        const auto pixbuf =
            platform::gtk::GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 40, 40));
        gdk_pixbuf_fill(pixbuf.get(), 0x42A65FFF);
        ASSERT_TRUE(
            gdk_pixbuf_save(pixbuf.get(), (icons_ / "tavit-icon.png").c_str(), "png", nullptr, nullptr));

        window_ = standins::powerpoint::MakePresenterWindow("Presenter View");
        gtk_window_present(window_.get());
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_.get())); }));
        // The third stack view in pre-order is where the bar goes.
        auto tree = platform::gtk::read_window(window_.get());
        int stacks = 0;
        presenterView_ = view::find_first(tree->content_view, [&](const view::View& v) {
            return v.class_name() == "NSStackView" && ++stacks == 3;
        });
        ASSERT_TRUE(presenterView_);

        // No presentation has a context here: the bar draws from the slide alone.
        PresenterControlBarHost::Required required{{[] { return nullptr; }}, icons_};
        host_ = std::make_unique<PresenterControlBarHost>(
            std::move(required), PresenterControlBarHost::Optional{[this] { return client_; }, hosting_});
        core::ControlBarSetup setup{.slideshowId = "show-1", .wallManager = walls_};
        setup.currentSlide = [this] { return currentSlide_; };
        coordinator_ = std::dynamic_pointer_cast<ControlBarCoordinator>(host_->makeCoordinator(setup));
        host_->installView(coordinator_, presenterView_);
    }

    void TearDown() override {
        host_.reset();
        window_ = standins::powerpoint::StandInWindow();
        std::filesystem::remove_all(icons_);
    }

    GtkWidget* barWidget() {
        GtkWidget* box = platform::gtk::hosting_widget(*host_->hostingView());
        return box ? gtk_widget_get_first_child(box) : nullptr;
    }

    std::filesystem::path icons_;
    standins::powerpoint::StandInWindow window_;
    std::shared_ptr<view::View> presenterView_;
    // The tree's own hosting: the GTK backend draws a view added to a view read from it.
    std::shared_ptr<platform::view::ViewHosting> hosting_ = std::make_shared<platform::view::ViewHosting>();
    std::unique_ptr<PresenterControlBarHost> host_;
    std::shared_ptr<ControlBarCoordinator> coordinator_;
};

TEST_F(ControlBarDisplayTest, TheBarSitsOnThePresenterViewAndCollapsesToASquare) {
    GtkWidget* presenterBox = platform::gtk::widget_of(*presenterView_);
    ASSERT_EQ(gtk_widget_get_parent(platform::gtk::hosting_widget(*host_->hostingView())), presenterBox);
    ASSERT_TRUE(pumpUntil([&] { return barWidget() && boundsOf(barWidget()).size.height == 48; }))
        << dump(barWidget(), 0);
    // The bar learns its own width from the layout, and the tooltips their edge from it.
    ASSERT_TRUE(
        pumpUntil([&] { return host_->barView()->controlBarWidth() == boundsOf(barWidget()).size.width; }));
    EXPECT_GT(host_->barView()->controlBarWidth(), 48);
    // The product icon is read from the folder; the missing QR icon shows the fallback symbol.
    EXPECT_TRUE(
        widgetOf(barWidget(), [](GtkWidget* w) { return gtk_widget_has_css_class(w, "tavit-image"); }));
    EXPECT_TRUE(widgetOf(barWidget(),
                         [](GtkWidget* w) { return gtk_widget_has_css_class(w, "tavit-fallback-symbol"); }));
    EXPECT_TRUE(labelWithText(barWidget(), "Show Q&A"));

    // A new question shows its badge.
    coordinator_->handleQuestionAdded(1);
    ASSERT_TRUE(pumpUntil([&] { return labelWithText(barWidget(), "1") != nullptr; }));

    auto product = view::find_first(host_->hostingView(), [](const view::View& v) {
        return v.identifier() == "icon-button:tavit-icon.png";
    });
    product->tap();
    ASSERT_TRUE(pumpUntil([&] {
        return barWidget() && boundsOf(barWidget()).size.width == 48 &&
               boundsOf(barWidget()).size.height == 48;
    })) << dump(barWidget(), 0)
        << boundsOf(barWidget()).size.width << "x" << boundsOf(barWidget()).size.height;
    EXPECT_FALSE(labelWithText(barWidget(), "Show Q&A"));
}

TEST_F(ControlBarDisplayTest, AHoveredButtonShowsItsTooltipAboveIt) {
    ASSERT_TRUE(pumpUntil([&] { return barWidget() && boundsOf(barWidget()).size.height == 48; }));
    auto qr = view::find_first(host_->hostingView(), [](const view::View& v) {
        return v.identifier() == "icon-button:qr-code.png";
    });
    ASSERT_TRUE(pumpUntil([&] { return qr->frame().width == 32; }));
    qr->hover(true);
    GtkWidget* label = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] { return (label = labelWithText(barWidget(), "Show joining instructions")) != nullptr; }));
    // The QR button's own widget: the base of its overlay. Looked up afresh on each turn, as the bar is drawn
    // again when the tooltip learns its width.
    const auto qrButton = [&] {
        return widgetOf(barWidget(), [](GtkWidget* w) {
            GtkWidget* parent = gtk_widget_get_parent(w);
            return GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) == w &&
                   widgetOf(
                       w, [](GtkWidget* c) { return gtk_widget_has_css_class(c, "tavit-fallback-symbol"); });
        });
    };
    ASSERT_TRUE(qrButton());
    ASSERT_TRUE(pumpUntil([&] {
        GtkWidget* text = labelWithText(barWidget(), "Show joining instructions");
        GtkWidget* bubble = text ? gtk_widget_get_parent(text) : nullptr;
        GtkWidget* button = qrButton();
        graphene_rect_t bubbleBounds;
        graphene_rect_t buttonBounds;
        return bubble && button && gtk_widget_compute_bounds(bubble, barWidget(), &bubbleBounds) &&
               gtk_widget_compute_bounds(button, barWidget(), &buttonBounds) &&
               bubbleBounds.origin.y + bubbleBounds.size.height <= buttonBounds.origin.y;
    }));
    qr->hover(false);
    ASSERT_TRUE(
        pumpUntil([&] { return labelWithText(barWidget(), "Show joining instructions") == nullptr; }));
}

}  // namespace
}  // namespace tavit::addin::controlbar::testing
