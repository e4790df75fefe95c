/*
 * Draws small view trees into real GTK windows and checks the widgets that result: their
 * rectangles, signals, text layouts, opacity and pixels. A test builds a tree, turns it into
 * widgets with render_view, a HostingWidget or a ViewHosting, and puts them in a window that is
 * laid out before it is read. Frames and lookups go by widget name, which the renderer takes from
 * a view's identifier, so identifiers within one window need to differ. Changes follow one
 * pattern: set the new values on the view, call notify_changed, let the main loop settle, then
 * read the same widget again. Colours are checked by saving the widget as a PNG and reading the
 * pixels back, through a temporary folder shared by the run.
 */
#include "tavit/gtk/ViewRenderer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DisplayTest.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/Turns.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::gtk {
namespace {

using view::Rect;

// The pictures of this run, in a folder of its own: runs side by side (ctest -j, --repeat, two checkouts)
// must not write or remove each other's files. Removed when the program ends.
class PictureFolder {
  public:
    // mkdtemp writes the unique ending over the six X's in place, so it needs the string's own
    // mutable buffer. The path is kept only once the folder exists: after a failure it stays
    // empty, and the destructor then has nothing to remove.
    PictureFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavit-view-renderer-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // The overload with an error code is used because the one without it throws on a file error,
    // and an exception leaving a destructor ends the program.
    ~PictureFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The folder is made at the first call, so a run whose tests save no picture makes none. Being a
// function's static, it lives until the program exits normally and is shared by the tests in
// between.
const PictureFolder& pictures() {
    static const PictureFolder folder;
    return folder;
}

// A window showing `content` at a fixed size, laid out before the test reads it.
class Shown {
  public:
    // Without decorations there is no title bar to shift the content, so a root that fills the
    // window starts at (0, 0) and frames can be compared with plain numbers. The constructor
    // returns after settle(), so a test can read frames at once.
    Shown(GtkWidget* content, int width, int height) : window_(GTK_WINDOW(gtk_window_new())) {
        gtk_window_set_default_size(window_, width, height);
        gtk_window_set_resizable(window_, FALSE);
        gtk_window_set_decorated(window_, FALSE);
        gtk_window_set_child(window_, content);
        gtk_window_present(window_);
        settle();
    }
    // Destroying the window lets go of the content too. Tests that show a HostingWidget declare it
    // before the Shown, so the window goes first and the hosting object after it.
    ~Shown() { gtk_window_destroy(window_); }

    // Waits in two steps. Being mapped with a width shows that the window is up, but redraws and
    // layouts still come from idles and frame ticks, so the loop is then given time to run them.
    // Call it after notify_changed and before reading the widgets.
    void settle() {
        tavit::testing::waitUntilInMainContext(
            [&] {
                return gtk_widget_get_mapped(GTK_WIDGET(window_)) &&
                       gtk_widget_get_width(GTK_WIDGET(window_)) > 0;
            },
            "the window to be mapped with a width");
        // Twenty rounds of emptying the loop with a 5 ms sleep make at least 100 ms. One round
        // would not do: iterating without blocking stops as soon as nothing is ready, while the
        // next frame's work may become ready a few milliseconds later.
        for (int i = 0; i < 20; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    GtkWindow* window() const { return window_; }

    // Every named widget's bounds in the window's coordinates.
    std::map<std::string, Rect> frames() const {
        // Starts at the window's child, so the window itself has no entry.
        std::map<std::string, Rect> frames;
        collect(gtk_window_get_child(window_), frames);
        return frames;
    }

  private:
    // Walks the widgets depth first, parent before children. The map holds one rectangle per name,
    // so a later widget of the same name replaces an earlier one; widgets without a name of their
    // own share the entry of their type's name.
    void collect(GtkWidget* widget, std::map<std::string, Rect>& frames) const {
        graphene_rect_t bounds;
        // False means that no bounds relative to the window can be computed. The widget then gets
        // no entry, but its children are still visited, and a test's at() throws for the missing
        // name.
        if (gtk_widget_compute_bounds(widget, GTK_WIDGET(window_), &bounds)) {
            frames[gtk_widget_get_name(widget)] = {bounds.origin.x, bounds.origin.y, bounds.size.width,
                                                   bounds.size.height};
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            collect(child, frames);
        }
    }

    GtkWindow* window_;
};

// Gives the view the name its widget is later found by and hands it back, so it can wrap
// make_shared in one expression. The result is typed as the base View, so calls special to the
// derived class need a pointer kept from before.
std::shared_ptr<view::View> named(std::shared_ptr<view::View> view, const char* identifier) {
    view->set_identifier(identifier);
    return view;
}

// The window is 320 by 200. The header has a fixed height of 27, the footer takes the height of
// its content, and the body between them fills the rest, so each expected rectangle follows from
// the numbers set here.
TEST(ViewRenderer, StacksPaddingFramesOffsetsAndFillingGiveTheExpectedRectangles) {
    TAVIT_REQUIRE_DISPLAY();
    auto root =
        named(std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center, 0), "root");
    root->set_fills(true, true);

    auto header = named(std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::center, 0),
                        "header");
    header->set_padding({0, 12, 0, 12});
    header->set_fixed_height(27);
    header->set_fills(true, false);
    // Takes the row's spare width and so pushes the box to the trailing end: 320 less 12 of
    // padding on both sides less the 19 of boxPadding leaves it 277.
    auto grow = named(std::make_shared<view::StackView>(view::Axis::horizontal), "grow");
    grow->set_fills(true, false);
    header->add_subview(grow);
    auto box = named(std::make_shared<view::StackView>(view::Axis::horizontal), "box");
    box->set_fixed_size({16, 16});
    box->set_decoration({.fill = view::Color::grey(123)});
    // The fourth inset is the trailing one: the 16-wide box and 3 of padding make 19, and the
    // box's left edge lands at 320 - 12 - 3 - 16 = 289.
    auto boxPadding = named(std::make_shared<view::StackView>(view::Axis::horizontal), "boxPadding");
    boxPadding->set_padding({0, 0, 0, 3});
    boxPadding->add_subview(box);
    header->add_subview(boxPadding);
    root->add_subview(header);

    auto body = named(std::make_shared<view::StackView>(view::Axis::vertical), "body");
    body->set_fills(true, true);
    root->add_subview(body);

    auto moved = named(std::make_shared<view::StackView>(view::Axis::horizontal), "moved");
    moved->set_fixed_size({40, 20});
    moved->set_offset({5, -4});
    auto footer = named(std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::center, 0),
                        "footer");
    // Four on all sides around the 40 by 20 child makes the footer 48 by 28. Centred in 320 it
    // starts at x = 136, and at the bottom of 200 at y = 172, which leaves the body 200 - 27 - 28
    // = 145.
    footer->set_padding(view::Insets::all(4));
    footer->add_subview(moved);
    root->add_subview(footer);

    Shown shown(render_view(root), 320, 200);
    const auto frames = shown.frames();
    EXPECT_EQ(frames.at("root"), (Rect{0, 0, 320, 200}));
    EXPECT_EQ(frames.at("header"), (Rect{0, 0, 320, 27}));
    // Vertically centred in the 27-point row (GTK rounds the half point down).
    EXPECT_EQ(frames.at("box"), (Rect{320 - 12 - 3 - 16, 5, 16, 16}));
    EXPECT_EQ(frames.at("boxPadding").width, 19);
    EXPECT_EQ(frames.at("grow").x, 12);
    // The footer is as tall as its content and padding; the body takes what is left.
    EXPECT_EQ(frames.at("footer"), (Rect{(320 - 48) / 2.0, 200 - 28, 48, 28}));
    EXPECT_EQ(frames.at("body"), (Rect{0, 27, 320, 200 - 27 - 28}));
    // The offset moves the drawing only: the footer keeps its size and place.
    EXPECT_EQ(frames.at("moved"), (Rect{(320 - 48) / 2.0 + 4 + 5, 200 - 28 + 4 - 4, 40, 20}));
}

TEST(ViewRenderer, HoverAndClicksReachTheViewsActionsAndAShownPopoverPopsUp) {
    TAVIT_REQUIRE_DISPLAY();
    bool popoverShown = false;
    int taps = 0;
    std::vector<bool> hovers;
    std::shared_ptr<view::View> icon;
    // The builder captures the test's locals by reference. It reads popoverShown, so a tree built
    // again would come up in the state the last hover left, and it stores the icon outside so that
    // the hover handler reaches the current one.
    HostingWidget hosting([&] {
        auto root = std::make_shared<view::StackView>(view::Axis::vertical);
        icon = view::ImageView::system_symbol("arrow.triangle.branch");
        icon->set_identifier("icon");
        auto content =
            std::make_shared<view::TextView>("Git branches", view::Font::system(13), view::Color{});
        content->set_identifier("popoverText");
        icon->set_popover(content, popoverShown);
        // The handler does what an application would: it records the state, sets the same popover
        // content with its new visibility, and reports the change, which is what gets the popover
        // shown or hidden on the widget.
        icon->set_hover_handler([&](bool inside) {
            hovers.push_back(inside);
            popoverShown = inside;
            icon->set_popover(icon->popover(), inside);
            icon->notify_changed();
        });
        auto button = std::make_shared<view::ButtonView>("Copy", view::Font::system(13));
        button->set_identifier("button");
        button->set_tap_handler([&] { ++taps; });
        root->add_subview(icon);
        root->add_subview(button);
        return root;
    });
    Shown shown(hosting.widget(), 200, 120);
    // The tree read back from the widgets has the identifier as its class name, hence the
    // predicate; widget_of leads from the view found to the GTK widget behind it.
    GtkWidget* iconWidget = widget_of(*find_first(
        read_view_tree(hosting.widget()), [](const view::View& v) { return v.class_name() == "icon"; }));
    ASSERT_NE(iconWidget, nullptr);

    // The motion controller's signals stand for the pointer crossing the icon.
    const auto controllers = GObjectRef<GListModel>::adopt(gtk_widget_observe_controllers(iconWidget));
    // Borrowed, not owned: the pointer stays good for as long as the icon's widget keeps the
    // controller. The later "leave" is sent through it as well, so the widget must survive the
    // redraw in between.
    GObject* motion = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        // The widget keeps its controller after the item's reference goes.
        const auto controller =
            GObjectRef<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_EVENT_CONTROLLER_MOTION(controller.get())) {
            motion = controller.get();
        }
    }
    ASSERT_NE(motion, nullptr);
    // "enter" carries the pointer's x and y, "leave" carries nothing. Emitting them by hand makes
    // the test independent of where the real pointer is.
    g_signal_emit_by_name(motion, "enter", 1.0, 1.0);
    shown.settle();
    EXPECT_EQ(hovers, (std::vector<bool>{true}));
    // The popover shows on the icon's own widget: the widget under the pointer stays.
    EXPECT_TRUE(popoverShown);
    // Looked up afresh after the redraw rather than reusing the old pointer, since a replacement
    // widget would show up as a different address here.
    GtkWidget* sameIcon = widget_of(*find_first(
        read_view_tree(hosting.widget()), [](const view::View& v) { return v.class_name() == "icon"; }));
    EXPECT_EQ(sameIcon, iconWidget);
    // Searches the icon's direct children, so it also checks where the popover is attached.
    GtkWidget* popover = nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(iconWidget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER(child)) {
            popover = child;
        }
    }
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(popover));
    // The same popover widget is looked at again afterwards: leaving hides it and does not destroy
    // it, or the pointer read below would be stale.
    g_signal_emit_by_name(motion, "leave");
    shown.settle();
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    EXPECT_FALSE(gtk_widget_get_visible(popover));

    GtkWidget* button = widget_of(*find_first(
        read_view_tree(hosting.widget()), [](const view::View& v) { return v.class_name() == "button"; }));
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(taps, 1);
}

// The first widget named `name` in `window`, in pre-order.
GtkWidget* widget_named(GtkWindow* window, const char* name) {
    // Taken from the front while children are added at the back, the list is worked through level
    // by level. Of two widgets with the same name the one nearer the window is returned, and among
    // those of one level the first. Without a match the result is null.
    std::vector<GtkWidget*> pending{GTK_WIDGET(window)};
    while (!pending.empty()) {
        GtkWidget* widget = pending.front();
        pending.erase(pending.begin());
        if (std::string(gtk_widget_get_name(widget)) == name) {
            return widget;
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            pending.push_back(child);
        }
    }
    return nullptr;
}

// The label a button shows now, and whether a progress indicator stands before it.
std::pair<std::string, bool> button_label(GtkWidget* button) {
    // A button holds either a bare label or a container with a label and perhaps a spinner. The
    // first case returns at once; in the second the container's direct children are searched. A
    // button without a child gives an empty text and false.
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
    if (child != nullptr && GTK_IS_LABEL(child)) {
        return {gtk_label_get_text(GTK_LABEL(child)), false};
    }
    bool spinner = false;
    std::string text;
    for (GtkWidget* item = child ? gtk_widget_get_first_child(child) : nullptr; item;
         item = gtk_widget_get_next_sibling(item)) {
        // Or-ing keeps the spinner found earlier when a later child, such as the label, is not
        // one.
        spinner |= GTK_IS_SPINNER(item);
        if (GTK_IS_LABEL(item)) {
            text = gtk_label_get_text(GTK_LABEL(item));
        }
    }
    return {text, spinner};
}

TEST(ViewRenderer, AControlsChangeKeepsItsWidgetAndATappedTextIsAButtonOfTheKeyboard) {
    TAVIT_REQUIRE_DISPLAY();
    int taps = 0;
    int linkTaps = 0;
    auto button = std::make_shared<view::ButtonView>("Open", view::Font::system(13));
    button->set_identifier("button");
    button->set_tap_handler([&] { ++taps; });
    auto link = std::make_shared<view::TextView>("Details", view::Font::system(13), view::Color{});
    link->set_identifier("link");
    link->set_tap_handler([&] { ++linkTaps; });
    auto root = std::make_shared<view::StackView>(view::Axis::vertical);
    root->add_subview(button);
    root->add_subview(link);
    // Counts changes that reach the root. It must stay at 0: a control's change is applied to its
    // own widget, and passing it up would have the whole tree drawn again and the widgets
    // replaced.
    int redraws = 0;
    root->set_change_observer([&](view::View&) { ++redraws; });
    Shown shown(render_view(root), 200, 120);
    GtkWidget* buttonWidget = widget_named(shown.window(), "button");
    ASSERT_NE(buttonWidget, nullptr);

    // Loading: the title, a progress indicator before it, taps ignored; all on the same widget, which
    // still hears the pointer.
    button->set_title("Downloading...");
    button->set_shows_progress(true);
    button->set_enabled(false);
    // One report after the three setters covers them all: title, progress and enabled state are
    // checked together after a single settle.
    button->notify_changed();
    shown.settle();
    EXPECT_EQ(widget_named(shown.window(), "button"), buttonWidget);
    EXPECT_EQ(button_label(buttonWidget), (std::pair<std::string, bool>{"Downloading...", true}));
    EXPECT_TRUE(gtk_widget_get_sensitive(buttonWidget));
    // Emitting the signal runs its handlers whatever the widget's state, so a count still at 0
    // shows that the click is dropped because the view is disabled, not because GTK holds it back.
    g_signal_emit_by_name(buttonWidget, "clicked");
    EXPECT_EQ(taps, 0);
    button->set_title("Open");
    button->set_shows_progress(false);
    button->set_enabled(true);
    button->notify_changed();
    shown.settle();
    EXPECT_EQ(button_label(buttonWidget), (std::pair<std::string, bool>{"Open", false}));
    g_signal_emit_by_name(buttonWidget, "clicked");
    EXPECT_EQ(taps, 1);
    // A text's new colour is drawn on its label too; nothing above it was drawn again.
    GtkWidget* linkLabel = widget_named(shown.window(), "link");
    link->set_color(view::Color{"#1D4FA8"});
    link->notify_changed();
    shown.settle();
    EXPECT_EQ(widget_named(shown.window(), "link"), linkLabel);
    EXPECT_EQ(redraws, 0);

    // The tapped text sits in a button that takes the keyboard focus.
    GtkWidget* holder = gtk_widget_get_parent(linkLabel);
    ASSERT_TRUE(GTK_IS_BUTTON(holder));
    // True is returned only if the focus can really be taken, so this proves the text can be
    // reached from the keyboard.
    EXPECT_TRUE(gtk_widget_grab_focus(holder));
    g_signal_emit_by_name(holder, "clicked");
    EXPECT_EQ(linkTaps, 1);
}

// A button in a fixed frame keeps the frame's size whatever its label: one too long for the width is cut
// short with an ellipsis on its one line, not wrapped onto lines the frame has no room for; its change of
// label (the copy button's confirmation) keeps the size too.
TEST(ViewRenderer, AButtonInAFixedFrameKeepsItsSizeAndCutsShortALabelTooLongForIt) {
    TAVIT_REQUIRE_DISPLAY();
    // The last field says whether the title must be cut at a width of 134. The two short titles
    // guard the opposite mistake, an ellipsis where the text has room.
    const struct {
        const char* title;
        bool cut;
    } cases[] = {
        {"Copy to clipboard", false},
        {"\u2713 Kopiert", false},
        {"In die Zwischenablage kopieren", true},
        {"Copier dans le presse-papiers du syst\u00e8me et encore plus", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto button = std::make_shared<view::ButtonView>("Copy", view::Font::system(13));
        button->set_identifier("copy");
        button->set_fixed_size({134, 32});
        auto root = std::make_shared<view::StackView>(view::Axis::horizontal);
        root->add_subview(button);
        Shown shown(render_view(root), 300, 100);
        // The window is first shown with "Copy" and the title changed afterwards, so the frame has
        // to hold through an update of an existing widget, not just through the first layout.
        button->set_title(c.title);
        button->notify_changed();
        shown.settle();
        const Rect frame = shown.frames().at("copy");
        EXPECT_EQ(frame.width, 134);
        EXPECT_EQ(frame.height, 32);
        GtkWidget* label = gtk_button_get_child(GTK_BUTTON(widget_named(shown.window(), "copy")));
        ASSERT_TRUE(label && GTK_IS_LABEL(label));
        // The label keeps the full title; the cut is made in its layout, which is why the layout
        // is asked for the ellipsis below.
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), c.title);
        // Pango reports whether text was really cut, not whether cutting is allowed, so a title
        // that fits gives false. Comparing with FALSE turns its integer answer into a bool.
        EXPECT_EQ(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))) != FALSE, c.cut);
        EXPECT_EQ(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label))), 1);
    }
}

TEST(ViewRenderer, OverlaysSitAtTheirAnchorMovedByTheirOwnOffsetAndShapesTakeTheirSize) {
    TAVIT_REQUIRE_DISPLAY();
    auto base = named(std::make_shared<view::StackView>(view::Axis::horizontal), "base");
    base->set_fixed_size({40, 40});
    auto overlay = std::make_shared<view::OverlayView>(base);
    auto badge =
        named(std::make_shared<view::ShapeView>(view::Size{10, 10}, view::Color::srgb(25, 128, 56)), "badge");
    // From the base's top trailing corner the badge's own place is x + 40 - 10, y; the offset then
    // moves it 5 to the right and 5 up, partly outside the base.
    badge->set_offset({5, -5});
    overlay->add_overlay(badge, {view::OverlayView::Anchor::topTrailing, false});
    // A fully transparent shape still takes its size and place. Centred at the bottom it stands
    // (40 - 20) / 2 = 10 from the left and 40 - 6 = 34 from the top of the base.
    auto tip = named(std::make_shared<view::ShapeView>(view::Size{20, 6}, view::Color::clear()), "tip");
    overlay->add_overlay(tip, {view::OverlayView::Anchor::bottom, true});
    auto root =
        named(std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::leading, 0), "root");
    // The padding leaves room around the base, so the badge that sticks out above and beside it
    // stays inside the window.
    root->set_padding({20, 20, 20, 20});
    root->add_subview(overlay);
    Shown shown(render_view(root), 120, 120);

    const auto frames = shown.frames();
    const Rect b = frames.at("base");
    EXPECT_EQ(b.width, 40);
    EXPECT_EQ(frames.at("badge"), (Rect{b.x + 40 - 10 + 5, b.y - 5, 10, 10}));
    EXPECT_EQ(frames.at("tip"), (Rect{b.x + 10, b.y + 40 - 6, 20, 6}));
}

TEST(ViewRenderer, AHostedViewIsPlacedByItsRulesDrawnAgainAfterAChangeAndToldItsFrames) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWidget* area = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(area), gtk_drawing_area_new());
    Shown shown(area, 300, 200);
    auto container = read_view_tree(area);

    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    auto bar = view::make_view("Bar");
    auto content = named(std::make_shared<view::StackView>(view::Axis::horizontal), "content");
    content->set_fixed_size({60, 30});
    bar->add_subview(content);
    std::vector<Rect> reports;
    // The handler is set before attaching, so the first layout is reported to it as well.
    content->set_layout_handler([&](view::View& laidOut) { reports.push_back(laidOut.frame()); });
    view::ViewHosting hosting;
    // Two rules are given, one for each axis. Trailing alone aligns the box to the end, centerY
    // alone centres it, and its size comes from the content: 60 by 30 in 300 by 200 lands at x =
    // 300 - 60 = 240 and y = (200 - 30) / 2 = 85.
    hosting.attach(
        bar, container,
        {{bar.get(), Attribute::trailing, Relation::equal, container.get(), Attribute::trailing, 0},
         {bar.get(), Attribute::centerY, Relation::equal, container.get(), Attribute::centerY, 0}});
    GtkWidget* box = hosting_widget(*bar);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(box), area);
    EXPECT_EQ(gtk_widget_get_halign(box), GTK_ALIGN_END);
    EXPECT_EQ(gtk_widget_get_valign(box), GTK_ALIGN_CENTER);
    shown.settle();
    auto frames = shown.frames();
    EXPECT_EQ(frames.at("content"), (Rect{240, 85, 60, 30}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().width, 60);

    // A change the hosted tree reports is drawn on a later turn of the loop.
    auto more = named(std::make_shared<view::StackView>(view::Axis::horizontal), "more");
    more->set_fixed_size({20, 20});
    bar->add_subview(more);
    bar->notify_changed();
    // No turn of the main loop has run since the report, so the new view must not be there yet.
    // Drawing within notify_changed would fail here.
    EXPECT_FALSE(shown.frames().contains("more"));
    shown.settle();
    EXPECT_TRUE(shown.frames().contains("more"));

    // Out and in again: the same box, filling the container under four edge rules.
    hosting.detach(bar);
    // The box is read after it has left its parent, so the overlay's reference cannot be the one
    // keeping it alive; the box stays with the view and is used again below.
    EXPECT_EQ(gtk_widget_get_parent(box), nullptr);
    // Opposite edges tied on both axes leave nothing to align, so both alignments become fill and
    // the earlier end and centre must not linger from the first attachment.
    hosting.attach(
        bar, container,
        {{bar.get(), Attribute::top, Relation::equal, container.get(), Attribute::top, 0},
         {bar.get(), Attribute::bottom, Relation::equal, container.get(), Attribute::bottom, 0},
         {bar.get(), Attribute::leading, Relation::equal, container.get(), Attribute::leading, 0},
         {bar.get(), Attribute::trailing, Relation::equal, container.get(), Attribute::trailing, 0}});
    EXPECT_EQ(hosting_widget(*bar), box);
    EXPECT_EQ(gtk_widget_get_parent(box), area);
    EXPECT_EQ(gtk_widget_get_halign(box), GTK_ALIGN_FILL);
    EXPECT_EQ(gtk_widget_get_valign(box), GTK_ALIGN_FILL);
    hosting.detach(bar);
}

// Work of the main loop cut into turns below the redraw (the main executor's paced queue): `steps` turns.
async::Task<void> pacedWork(int steps, int* done) {
    // A budget of zero is used up at once, so no two steps share a turn and the count of steps is
    // the count of turns. The counter is written through a plain pointer and must outlive the
    // task.
    async::TurnBudget turns(std::chrono::nanoseconds(0));
    for (int i = 0; i < steps; ++i) {
        co_await turns.pace();
        ++*done;
    }
}

// Depth first, stopping at the first match, and true for the widget itself too. It starts from any
// widget, so it can search a hosting box that is not a window, and it is called repeatedly as a
// wait's condition.
bool holdsWidgetNamed(GtkWidget* widget, const std::string& name) {
    if (gtk_widget_get_name(widget) == name) {
        return true;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (holdsWidgetNamed(child, name)) {
            return true;
        }
    }
    return false;
}

// While paced work keeps the main loop busy, a change to a hosting widget's tree, or to a hosted view, is
// drawn before the next paced turn: the idle that draws it comes before that queue.
TEST(ViewRenderer, AChangeToAHostedViewIsDrawnBetweenTwoTurnsOfPacedWork) {
    TAVIT_REQUIRE_DISPLAY();
    // The count changes the name of the tree: a widget called "second tree" can only come from a
    // second build.
    int builds = 0;
    HostingWidget hosting([&] {
        ++builds;
        return named(std::make_shared<view::StackView>(view::Axis::vertical),
                     builds == 1 ? "first tree" : "second tree");
    });
    Shown widgetShown(hosting.widget(), 200, 120);
    GtkWidget* area = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(area), gtk_drawing_area_new());
    Shown areaShown(area, 300, 200);
    auto bar = view::make_view("Bar");
    view::ViewHosting viewHosting;
    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    const auto container = read_view_tree(area);
    viewHosting.attach(
        bar, container,
        {{bar.get(), Attribute::trailing, Relation::equal, container.get(), Attribute::trailing, 0},
         {bar.get(), Attribute::centerY, Relation::equal, container.get(), Attribute::centerY, 0}});
    // Lets the redraws of the setup finish first, so that what is drawn later comes from the
    // change under test.
    widgetShown.settle();
    areaShown.settle();

    const struct {
        const char* name;
        std::function<void()> change;
        std::function<bool()> drawn;
    } cases[] = {
        {"a hosting widget's tree built again", [&] { hosting.root()->notify_changed(); },
         [&] { return holdsWidgetNamed(hosting.widget(), "second tree"); }},
        {"a hosted view drawn again",
         [&] {
             bar->add_subview(named(std::make_shared<view::StackView>(view::Axis::horizontal), "more"));
             bar->notify_changed();
         },
         [&] { return holdsWidgetNamed(hosting_widget(*bar), "more"); }},
    };
    // Enough turns that the work is still going when the change is drawn; the check that done is
    // below this number confirms it. If the work had run out, the order of the two would prove
    // nothing.
    constexpr int kSteps = 1'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the executor and the scope, and so destroyed after them, because the
        // task writes to it.
        int done = 0;
        async::GlibMainExecutor main;
        async::AsyncScope scope("paced work");
        scope.spawn(main, pacedWork(kSteps, &done));
        // The change has to arrive while the paced work is under way, so its first turn is awaited
        // before anything is changed.
        tavit::testing::waitUntilInMainContext([&] { return done > 0; }, "the paced work's first turn");
        c.change();
        const int before = done;
        tavit::testing::waitUntilInMainContext(c.drawn, "the change drawn");
        // One turn is tolerated between the report and the drawing. With 3 turns done before the
        // change, 4 passes and 5 fails.
        EXPECT_LE(done - before, 1) << "paced turns ran before the change was drawn";
        EXPECT_LT(done, kSteps);
        main.close();
        scope.close();
    }
    viewHosting.detach(bar);
}

TEST(ViewRenderer, AspectFitKeepsTheRatioCentred) {
    // The smaller of the two ratios sets the scale: 960 / 1600 = 0.6 against 720 / 900 = 0.8 gives
    // 960 by 540, and the spare height of 180 is split into 90 above and below.
    EXPECT_EQ(view::aspect_fit({1600, 900}, {0, 0, 960, 720}), (Rect{0, 90, 960, 540}));
    // The bounds' own origin counts: scaled by 0.5 the picture is 150 wide, so x = 10 + (400 -
    // 150) / 2 = 135.
    EXPECT_EQ(view::aspect_fit({300, 600}, {10, 0, 400, 300}), (Rect{135, 0, 150, 300}));
    // A size without width has no ratio to keep; the result is an empty rectangle at the centre of
    // the bounds, not a division by zero.
    EXPECT_EQ(view::aspect_fit({0, 600}, {0, 0, 400, 300}), (Rect{200, 150, 0, 0}));
}

// A fixed-width face asked for by a name this machine lacks is drawn in the system's monospace face: ten
// narrow letters as wide as ten wide ones. A proportional face of such a name stays proportional.
TEST(ViewRenderer, AnAbsentFixedWidthFaceFallsBackToTheSystemsMonospaceFace) {
    TAVIT_REQUIRE_DISPLAY();
    // Gives the natural width of each line as drawn in the font. Aligned to the leading edge, each
    // line is a text of its own, and its words double as the identifier it is found by.
    const auto widths = [](const view::Font& font) {
        const std::vector<std::string> lines = {"iiiiiiiiii", "WWWWWWWWWW"};
        auto root = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::leading);
        for (const std::string& line : lines) {
            auto text = std::make_shared<view::TextView>(line, font, view::Color{});
            text->set_identifier(line);
            root->add_subview(text);
        }
        Shown shown(render_view(root), 600, 100);
        const auto tree = read_view_tree(gtk_window_get_child(shown.window()));
        std::vector<int> found;
        for (const std::string& line : lines) {
            // Stays 0 when the text or its widget is not found.
            int natural = 0;
            const auto node = find_first(tree, [&](const view::View& v) { return v.identifier() == line; });
            if (node && widget_of(*node))
                gtk_widget_measure(widget_of(*node), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural,
                                   nullptr, nullptr);
            found.push_back(natural);
        }
        return found;
    };
    const std::vector<int> fixed = widths(view::Font{"Face Nobody Has", 13, view::FontWeight::regular, true});
    // Two failed lookups would both give 0 and pass as equal widths, so a real width is required
    // first.
    ASSERT_GT(fixed[0], 0);
    EXPECT_EQ(fixed[0], fixed[1]);
    const std::vector<int> proportional = widths(view::Font{"Face Nobody Has", 13});
    // A factor of two, not just "narrower", tells a proportional face from small differences in
    // measuring.
    EXPECT_LT(proportional[0] * 2, proportional[1]);
}

// A control's change of opacity is shown on the widget it keeps, back to opaque too (as a mark that fades
// in ends at 1).
TEST(ViewRenderer, AControlsOpacityFollowsItsChangesBackToOpaque) {
    TAVIT_REQUIRE_DISPLAY();
    // Kept outside the builder so that the test can change the very view that is on show.
    std::shared_ptr<view::ButtonView> button;
    HostingWidget hosting([&] {
        auto root = std::make_shared<view::StackView>(view::Axis::vertical);
        button = std::make_shared<view::ButtonView>("Go", view::Font::system(13));
        button->set_identifier("button");
        button->set_opacity(0.5);
        root->add_subview(button);
        return root;
    });
    Shown shown(hosting.widget(), 200, 80);
    GtkWidget* widget = widget_of(*find_first(
        read_view_tree(hosting.widget()), [](const view::View& v) { return v.class_name() == "button"; }));
    ASSERT_NE(widget, nullptr);
    // GTK keeps an opacity in 256 steps.
    EXPECT_NEAR(gtk_widget_get_opacity(widget), 0.5, 0.01);
    // Full opacity comes twice, each time after a lower value: a renderer that set the opacity
    // only when it is below 1 would leave the widget dimmed.
    for (const double opacity : {0.25, 1.0, 0.75, 1.0}) {
        button->set_opacity(opacity);
        button->notify_changed();
        shown.settle();
        EXPECT_NEAR(gtk_widget_get_opacity(widget), opacity, 0.01);
    }
}

TEST(ViewRenderer, SavesAWidgetAsAPng) {
    TAVIT_REQUIRE_DISPLAY();
    auto root = std::make_shared<view::StackView>(view::Axis::vertical);
    root->set_decoration({.fill = view::Color::grey(31)});
    root->set_fills(true, true);
    Shown shown(render_view(root), 64, 48);
    const auto path = pictures() / "tavit-view-renderer.png";
    ASSERT_TRUE(save_png(gtk_window_get_child(shown.window()), path));
    const auto texture = GObjectRef<GdkTexture>::adopt(gdk_texture_new_from_filename(path.c_str(), nullptr));
    ASSERT_TRUE(texture);
    EXPECT_EQ(gdk_texture_get_width(texture.get()), 64);
    EXPECT_EQ(gdk_texture_get_height(texture.get()), 48);
    std::vector<guchar> pixels(64 * 48 * 4);
    // The last argument is the length of a row in bytes, 4 for each pixel, without padding between
    // rows; the index below relies on that.
    gdk_texture_download(texture.get(), pixels.data(), 64 * 4);
    // Premultiplied BGRA (little-endian ARGB32): an opaque grey of 31 in the middle.
    const guchar* middle = &pixels[(24 * 64 + 32) * 4];
    EXPECT_EQ(middle[0], 31);
    EXPECT_EQ(middle[1], 31);
    EXPECT_EQ(middle[3], 255);
    std::filesystem::remove(path);
}

TEST(ViewRenderer, PathsAreStrokedInTheirNamedColourAndOpacityDims) {
    TAVIT_REQUIRE_DISPLAY();
    // The names are set for the whole process, not for one tree, and have to be known before the
    // views that use them are drawn. The test empties them again at its end so that later tests do
    // not see them.
    set_named_colors({{"accent", view::Color::srgb(0, 200, 0)}, {"page", view::Color::grey(255)}});
    // A ring trimmed to its lower half (clockwise from the trailing point), and a faded square beside it.
    auto ring = view::PathView::circle(view::Stroke{view::Color{"accent"}, 6});
    ring->set_fixed_size({40, 40});
    // Half of the way round from the trailing point, clockwise, passes the lowest point and ends
    // at the leading one, so the upper half is left undrawn.
    ring->set_trim(0, 0.5);
    auto faded = std::make_shared<view::StackView>(view::Axis::vertical);
    faded->set_fixed_size({40, 40});
    faded->set_decoration({.fill = view::Color::grey(0)});
    faded->set_opacity(0.5);
    auto root = std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::center, 0.0);
    root->set_decoration({.fill = view::Color{"page"}});
    root->add_subview(ring);
    root->add_subview(faded);
    Shown shown(render_view(root), 80, 40);
    const auto path = pictures() / "tavit-view-renderer-path.png";
    ASSERT_TRUE(save_png(gtk_window_get_child(shown.window()), path));
    const auto texture = GObjectRef<GdkTexture>::adopt(gdk_texture_new_from_filename(path.c_str(), nullptr));
    ASSERT_TRUE(texture);
    std::vector<guchar> pixels(80 * 40 * 4);
    gdk_texture_download(texture.get(), pixels.data(), 80 * 4);
    // BGRA: green at the ring's lowest point, page white at its highest (trimmed away), grey in the square.
    const auto at = [&](int x, int y) { return &pixels[(y * 80 + x) * 4]; };
    EXPECT_EQ(at(20, 38)[1], 200);
    EXPECT_EQ(at(20, 38)[2], 0);
    EXPECT_EQ(at(20, 1)[1], 255);
    // Black at half opacity over white gives 255 * 0.5, about 128; the tolerance takes up rounding
    // of the opacity and of the blending.
    EXPECT_NEAR(at(60, 20)[1], 128, 2);
    std::filesystem::remove(path);
    set_named_colors({});
}

// The pixel at (x, y) of `widget` as drawn now: blue, green, red, alpha (premultiplied); empty when
// there is none there.
std::vector<guchar> pixelAt(GtkWidget* widget, int x, int y) {
    // The same file name serves for each call, which works because the file is written, read and
    // removed before the function returns.
    const auto path = pictures() / "tavit-view-renderer-pixel.png";
    std::vector<guchar> pixel;
    // A failed save, a file that does not load and a point outside the picture all leave the
    // result empty, so callers check for a size of 4 before they index it.
    if (save_png(widget, path)) {
        if (const auto texture =
                GObjectRef<GdkTexture>::adopt(gdk_texture_new_from_filename(path.c_str(), nullptr))) {
            const int width = gdk_texture_get_width(texture.get());
            const int height = gdk_texture_get_height(texture.get());
            // Checked while the coordinates are still signed: converted to an unsigned type, a
            // negative one would become a huge offset.
            if (x >= 0 && y >= 0 && x < width && y < height) {
                std::vector<guchar> pixels(static_cast<std::size_t>(width) *
                                           static_cast<std::size_t>(height) * 4);
                gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
                const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)) *
                                4;
                pixel.assign(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                             pixels.begin() + static_cast<std::ptrdiff_t>(at + 4));
            }
        }
    }
    // Removing a file that does not exist is no error, so this also works after a failed save.
    std::filesystem::remove(path);
    return pixel;
}

TEST(ViewRenderer, PicturesFromMemoryGradientsAndClippingToTheFrame) {
    TAVIT_REQUIRE_DISPLAY();
    // A 2 by 2 PNG of opaque red, as the picture of an image view.
    static constexpr std::uint8_t kPng[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
        0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f, 0xee, 0x03, 0xfd, 0x8b, 0x5f, 0x14,
        0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::begin(kPng), std::end(kPng));
    auto image = view::ImageView::picture_data(bytes, {16, 16});
    EXPECT_EQ(image->source(), view::ImageView::Source::data);
    // Compares the shared pointers, not the bytes: the view must hand back the very buffer it was
    // given.
    EXPECT_EQ(image->data(), bytes);
    auto picture = named(image, "picture");

    auto row =
        named(std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::leading, 0), "row");
    row->set_decoration({.fill = view::Color::srgb(0, 0, 255), .gradient_end = view::Color::srgb(0, 255, 0)});
    row->set_fixed_height(40);
    row->set_fills(true, false);
    row->set_clips_to_bounds(true);
    // A shape at the row's top moved half out of it (35 to 45) is cut off at the row's frame.
    auto moved =
        named(std::make_shared<view::ShapeView>(view::Size{10, 10}, view::Color::srgb(255, 0, 0)), "moved");
    // The row is 40 high and the shape 10, so 5 of it lie inside and 5 below the row's lower edge.
    moved->set_offset({0, 35});
    row->add_subview(picture);
    row->add_subview(moved);
    auto root = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::leading, 0);
    root->add_subview(row);
    // With the root filling the window, the saved picture starts at the window's corner, so
    // rectangles from frames() serve as pixel coordinates without conversion.
    root->set_fills(true, true);
    Shown shown(render_view(root), 64, 60);

    GtkWidget* drawn = gtk_window_get_child(shown.window());
    const auto frames = shown.frames();
    EXPECT_EQ(frames.at("picture").width, 16);
    const Rect r = frames.at("row");
    EXPECT_EQ(r.height, 40);
    // The picture shows its red.
    const Rect p = frames.at("picture");
    auto red = pixelAt(drawn, static_cast<int>(p.x + p.width / 2), static_cast<int>(p.y + p.height / 2));
    ASSERT_EQ(red.size(), 4U);
    EXPECT_GT(red[2], 200);
    EXPECT_LT(red[1], 50);
    // The gradient runs from blue at the top to green at the bottom.
    auto top = pixelAt(drawn, static_cast<int>(r.x + r.width) - 2, static_cast<int>(r.y) + 1);
    auto bottom = pixelAt(drawn, static_cast<int>(r.x + r.width) - 2, static_cast<int>(r.y + r.height) - 2);
    ASSERT_EQ(top.size(), 4U);
    ASSERT_EQ(bottom.size(), 4U);
    EXPECT_GT(top[0], top[1]);
    EXPECT_GT(bottom[1], bottom[0]);
    // The moved shape shows inside the row and not under it.
    const Rect m = frames.at("moved");
    auto inside = pixelAt(drawn, static_cast<int>(m.x) + 5, static_cast<int>(r.y + r.height) - 2);
    // Three below the row's edge is y = 43, within the 35 to 45 the shape would cover unclipped;
    // without the clipping this pixel would be red.
    auto under = pixelAt(drawn, static_cast<int>(m.x) + 5, static_cast<int>(r.y + r.height) + 3);
    ASSERT_EQ(inside.size(), 4U);
    ASSERT_EQ(under.size(), 4U);
    EXPECT_GT(inside[2], 200);
    EXPECT_LT(under[2], 100);
}

// The clipboard gets the whole text as the text lines show it: the toolkit's text call would end it at its
// first NUL and escape what is not UTF-8; a server's escape sequence, bell or C1 control would reach whatever
// the copy is pasted into.
TEST(GtkPasteboard, PutsTheWholeTextOnTheClipboardAsTheTextLinesShowIt) {
    TAVIT_REQUIRE_DISPLAY();
    GtkPasteboard pasteboard;
    // The length of 20 is given because a string made from the literal alone would end at the
    // first NUL. Behind it come an escape, a bell and a C1 control, which must be replaced, and a
    // tab and a CR LF, which must stay.
    pasteboard.set_string(std::string("Response: I\0n\0t\0 f\xFCr", 20) + "\x1B[2J\x07\xC2\x9B\tend\r\n");
    // The provider is there only while this process owns the clipboard, so the text is read
    // straight from what was set, without a trip through the display server.
    GdkContentProvider* content =
        gdk_clipboard_get_content(gdk_display_get_clipboard(gdk_display_get_default()));
    ASSERT_NE(content, nullptr);
    GValue value = G_VALUE_INIT;
    // The type set on the value is the type asked of the provider, so it has to be initialised
    // before the call.
    g_value_init(&value, G_TYPE_STRING);
    ASSERT_TRUE(gdk_content_provider_get_value(content, &value, nullptr));
    // One replacement stands for each NUL, each invalid byte and each control character: the two
    // bytes C2 9B are one character and give one. A NUL left in the text would end this string
    // early and fail the comparison.
    EXPECT_EQ(std::string(g_value_get_string(&value)),
              "Response: I\xEF\xBF\xBDn\xEF\xBF\xBDt\xEF\xBF\xBD "
              "f\xEF\xBF\xBDr\xEF\xBF\xBD[2J\xEF\xBF\xBD\xEF\xBF\xBD\tend\r\n");
    g_value_unset(&value);
}

}  // namespace
}  // namespace tavit::platform::gtk
