/*
 * Reads live GTK windows as window records and view trees, and checks that changes made to those
 * views reach the widgets. The first tests build windows and compare the names, kinds, order and
 * hashes that a reading gives. The renderer tests go the other way: they add described views to a
 * view that was read and inspect the overlay or paned behind it. Two readings of one window are
 * separate view objects over the same widgets, so tests read again after a change and compare with
 * is_same_view. What depends on the display or on posted work is waited for on the main context.
 */
#include "tavit/gtk/GtkWindowSource.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DisplayTest.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::gtk {
namespace {

// Keeps the order of `views`, so comparing the result checks the order of the children as well as
// their classes.
std::vector<std::string> classNames(const std::vector<std::shared_ptr<view::View>>& views) {
    std::vector<std::string> names;
    for (const auto& view : views) {
        names.push_back(view->class_name());
    }
    return names;
}

TEST(GtkWindowSource, ReadsWindowsAndWidgetTreesWithNamesKindsAndOrder) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* first = GTK_WINDOW(gtk_window_new());
    gtk_widget_set_name(GTK_WIDGET(first), "DocumentWindow");
    gtk_window_set_title(first, "Deck.pptx");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A name set on a widget is what the reading reports as its class. The label and the paned are
    // left unnamed and read under their GTK type names.
    gtk_widget_set_name(box, "NSStackView");
    GtkWidget* label = gtk_label_new("ribbon");
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget* custom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(custom, "PPStackView");
    gtk_paned_set_start_child(GTK_PANED(paned), custom);
    gtk_box_append(GTK_BOX(box), label);
    gtk_box_append(GTK_BOX(box), paned);
    gtk_window_set_child(first, box);
    GtkWindow* second = GTK_WINDOW(gtk_window_new());

    GtkWindowSource source;
    const auto windows = source.windows();
    // Neither window has been presented, so being created is enough to be listed. The exact count
    // also means that a toplevel left open by an earlier test would fail this one.
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_EQ(windows[0]->class_name, "DocumentWindow");
    EXPECT_EQ(windows[0]->title, "Deck.pptx");
    EXPECT_EQ(windows[1]->class_name, "GtkWindow");
    // A window without a title reads as an empty string, and one without a child has no content
    // view.
    EXPECT_EQ(windows[1]->title, "");
    EXPECT_EQ(windows[1]->content_view, nullptr);
    EXPECT_NE(windows[0]->hash, windows[1]->hash);
    // A second reading gives the same hash, so it belongs to the window and not to the record.
    EXPECT_EQ(source.windows()[0]->hash, windows[0]->hash);

    const auto& content = windows[0]->content_view;
    ASSERT_TRUE(content);
    EXPECT_EQ(content->class_name(), "NSStackView");
    EXPECT_EQ(classNames(content->subviews()), (std::vector<std::string>{"GtkLabel", "GtkPaned"}));
    const auto& split = content->subviews()[1];
    EXPECT_TRUE(split->is_kind_of(view::kSplitViewClass));
    EXPECT_FALSE(split->is_kind_of(view::kStackViewClass));
    ASSERT_EQ(classNames(split->subviews()).front(), "PPStackView");
    EXPECT_TRUE(split->subviews().front()->is_kind_of(view::kStackViewClass));
    // The name changes the class name but not the kind: the widget is still a GtkBox and answers
    // both to that type and to the stack view class.
    EXPECT_TRUE(split->subviews().front()->is_kind_of("GtkBox"));
    EXPECT_TRUE(content->subviews()[0]->is_kind_of(view::kViewClass));
    EXPECT_EQ(widget_of(*split), paned);
    // A view that was made and not put into a window has no widget behind it.
    EXPECT_EQ(widget_of(*view::make_view("NSView")), nullptr);

    // A found view keeps its widget alive after the window is gone.
    const auto kept = split->subviews().front();
    gtk_window_destroy(first);
    gtk_window_destroy(second);
    EXPECT_TRUE(source.windows().empty());
    // Asks the widget itself for its name, which works because `kept` holds a reference beyond the
    // one the window tree had.
    EXPECT_STREQ(gtk_widget_get_name(widget_of(*kept)), "PPStackView");
}

// GTK and the main executor share the default main context: work posted to the main actor reads the
// windows on the loop that GTK runs, with no second loop.
TEST(GtkWindowSource, MainActorWorkReadsTheWindowsOnGtksLoop) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_widget_set_name(GTK_WIDGET(window), "PPTShowWindow");
    gtk_window_present(window);
    async::GlibMainExecutor main;
    std::vector<std::string> names;
    bool done = false;
    // The work captures locals by reference, so the test has to wait for `done` before they go out
    // of scope.
    main.post([&] {
        for (const auto& found : GtkWindowSource().windows()) {
            names.push_back(found->class_name);
        }
        done = true;
    });
    tavit::testing::waitUntilInMainContext([&] { return done; }, "the main actor's work");
    EXPECT_EQ(names, (std::vector<std::string>{"PPTShowWindow"}));
    main.close();
    gtk_window_destroy(window);
}

}  // namespace
}  // namespace tavit::platform::gtk

namespace tavit::platform::gtk {
namespace {

TEST(GtkRenderer, ADescribedViewAddedToAnOverlayLiesOnTopAndComesOutWithItsWidgetKept) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    GtkWidget* overlay = gtk_overlay_new();
    gtk_widget_set_name(overlay, "PPTSlideShowView");
    gtk_overlay_set_child(GTK_OVERLAY(overlay), gtk_drawing_area_new());
    // Widgets are not focusable by default, and without this the overlay could not take the focus
    // when its view becomes first responder below.
    gtk_widget_set_focusable(overlay, TRUE);
    gtk_window_set_child(window, overlay);

    const auto record = read_window(window);
    const auto target = record->content_view;
    ASSERT_EQ(widget_of(*target), overlay);
    // Reading the tree moved nothing.
    EXPECT_EQ(gtk_widget_get_parent(gtk_overlay_get_child(GTK_OVERLAY(overlay))), overlay);

    // The aspect ratio is what makes the renderer wrap the page in an aspect frame, which is
    // looked for below as the first child of the hosting widget.
    auto framed = view::make_view("Page");
    framed->set_aspect_ratio(4.0 / 3.0);
    framed->add_subview(view::make_view("Content"));
    auto hosting = view::make_view("NSHostingView", {framed});
    hosting->set_identifier("Hosting");
    target->add_subview(hosting);
    // Children of an overlay are drawn in order, so the last one lies above the drawing area.
    GtkWidget* shown = gtk_widget_get_last_child(overlay);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(hosting_widget(*hosting), shown);
    EXPECT_STREQ(gtk_widget_get_name(shown), "NSHostingView");
    EXPECT_TRUE(GTK_IS_ASPECT_FRAME(gtk_widget_get_first_child(shown)));
    EXPECT_EQ(read_view_tree(overlay)->subviews().back()->identifier(), "Hosting");

    hosting->remove_from_superview();
    // The widget has left the overlay but is still read here, so the described view must hold it.
    // Adding the view again has to bring back this same widget and not a new one.
    EXPECT_EQ(gtk_widget_get_parent(shown), nullptr);
    target->add_subview(hosting);
    EXPECT_EQ(gtk_widget_get_last_child(overlay), shown);

    EXPECT_TRUE(target->become_first_responder());
    EXPECT_EQ(gtk_window_get_focus(window), overlay);
    gtk_window_destroy(window);
}

TEST(GtkRenderer, AViewHostedInAPaneOfAReadingThatIsDroppedStaysThereUntilTakenOutAndKeepsItsLeastWidth) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_name(paned, "NSSplitView");
    // The start pane is taken, so the view added later has to go into the free end pane.
    gtk_paned_set_start_child(GTK_PANED(paned), gtk_drawing_area_new());
    gtk_window_set_child(window, paned);

    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    auto hosting = view::make_view("NSHostingView", {view::make_view("Content")});
    {
        // Whoever reads the window tree drops the reading when done.
        const auto split = read_window(window)->content_view;
        split->add_subview(hosting);
        // Says that the hosting view's width is at least 320, with no second view involved. It is
        // checked below as a size request of 320 on the widget.
        split->add_constraint({hosting.get(), Attribute::width, Relation::greater_than_or_equal, nullptr,
                               Attribute::width, 320});
    }
    GtkWidget* shown = hosting_widget(*hosting);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gtk_paned_get_end_child(GTK_PANED(paned)), shown);
    int width = 0;
    gtk_widget_get_size_request(shown, &width, nullptr);
    EXPECT_EQ(width, 320);
    // A pane that may shrink could be dragged below its child's size request, so the least width
    // holds only with shrinking off.
    EXPECT_FALSE(gtk_paned_get_shrink_end_child(GTK_PANED(paned)));

    // A later reading names the same pane; the hosted view still knows the one it is in.
    const auto again = read_window(window)->content_view;
    ASSERT_NE(hosting->superview(), nullptr);
    // The superview is an object of the dropped reading and `again` is a new one, though both
    // stand for the same paned. A pointer comparison would call them different.
    EXPECT_NE(hosting->superview(), again.get());
    EXPECT_TRUE(view::is_same_view(*hosting->superview(), *again));
    // The described view does not count as the same view as the last child of the reading, so code
    // that holds `hosting` cannot find it in a reading this way.
    EXPECT_FALSE(view::is_same_view(*hosting, *again->subviews().back()));

    hosting->remove_from_superview();
    EXPECT_EQ(hosting->superview(), nullptr);
    EXPECT_EQ(gtk_paned_get_end_child(GTK_PANED(paned)), nullptr);
    gtk_window_destroy(window);
}

TEST(GtkWindowSource, CountsTheMonitorsOfTheDisplay) {
    TAVIT_REQUIRE_DISPLAY();
    // Every display has at least the screen it shows on.
    EXPECT_GE(monitor_count(), 1);
}

TEST(GtkWindowSource, FindsAToplevelByItsHashOnlyWhileItIsThere) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    // The record is dropped at once and just the number is kept, so the lookup has to go through
    // the toplevels that exist at that moment.
    const std::int64_t hash = read_window(window)->hash;
    EXPECT_EQ(toplevel_with_hash(hash), window);
    gtk_window_destroy(window);
    // The window has left the toplevels, so its old number gives null and not a stale pointer.
    EXPECT_EQ(toplevel_with_hash(hash), nullptr);
}

TEST(GtkWindowSource, ActivatingTheApplicationRaisesItsShownWindowsMainWindowLast) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* main = GTK_WINDOW(gtk_window_new());
    GtkWindow* other = GTK_WINDOW(gtk_window_new());
    // Not presented, so activating the application must leave it hidden.
    GtkWindow* hidden = GTK_WINDOW(gtk_window_new());
    gtk_window_present(main);
    gtk_window_present(other);
    // The display grants the focus in its own time. Waiting for `other` makes sure that the later
    // check on `main` cannot pass on the focus `main` had from its own presentation.
    tavit::testing::waitUntilInMainContext([&] { return gtk_window_is_active(other); },
                                           "the display to give the last window the focus");

    // The window created first counts as the main one. It has to be raised after `other`, since
    // the window raised last is the one expected to end up active.
    activate_application();
    tavit::testing::waitUntilInMainContext([&] { return gtk_window_is_active(main); },
                                           "the main window to become active");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(other)));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(hidden)));
    gtk_window_destroy(main);
    gtk_window_destroy(other);
    gtk_window_destroy(hidden);
}

}  // namespace
}  // namespace tavit::platform::gtk
