#include "tavit/standins/powerpoint/PowerPointWindows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "DisplayTest.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/gtk/GtkWindowSource.h"

namespace tavit::standins::powerpoint {
namespace {

using addin::views::PowerPointViewUtils;
using platform::gtk::widget_of;

TEST(PowerPointWindows, TheLookupsFindTheStandInsViewsThroughGtk) {
    TAVIT_REQUIRE_DISPLAY();
    platform::gtk::GtkWindowSource windows;
    addin::views::NoAlertPresenter alerts;
    const PowerPointViewUtils viewUtils(windows, alerts);
    StandInWindow document = MakeDocumentWindow("Quarterly Review.pptx");
    StandInWindow show = MakeSlideShowWindow("PowerPoint Slide Show - Quarterly Review.pptx");
    StandInWindow presenter = MakePresenterWindow("PowerPoint Presenter View - Quarterly Review.pptx");

    // Only the document may be listed, although the titles of the show and the presenter window
    // contain its file name too.
    const auto documents = viewUtils.documentWindows();
    ASSERT_EQ(documents.size(), 1U);
    EXPECT_EQ(documents[0]->title, "Quarterly Review.pptx");
    const std::int64_t hash = documents[0]->hash;
    const auto stack = viewUtils.findStackView(hash);
    ASSERT_TRUE(stack);
    // Compared by widget identity: the stack view is the window's direct child, not something
    // deeper in it.
    EXPECT_EQ(widget_of(*stack), gtk_window_get_child(document.get()));
    const auto split = viewUtils.findSplitView(hash);
    ASSERT_TRUE(split);
    EXPECT_TRUE(GTK_IS_PANED(widget_of(*split)));

    // Without a caption the lookup must still settle on the show's window, and with the exact
    // title it must reach the same one.
    for (const auto& caption :
         {std::optional<std::string>(),
          std::optional<std::string>("PowerPoint Slide Show - Quarterly Review.pptx")}) {
        const auto slideShow = viewUtils.findSlideShowView(caption);
        ASSERT_TRUE(slideShow);
        EXPECT_EQ(slideShow->class_name(), "PPTSlideShowView");
        EXPECT_EQ(gtk_widget_get_root(widget_of(*slideShow)), GTK_ROOT(show.get()));
    }

    const auto inner = viewUtils.findPresenterView();
    ASSERT_TRUE(inner);
    GtkWidget* innerWidget = widget_of(*inner);
    EXPECT_STREQ(gtk_widget_get_name(gtk_widget_get_first_child(innerWidget)), "PPTNextSlideView");
    const auto mirror = viewUtils.findPresenterMirrorView();
    ASSERT_TRUE(mirror);
    // The root tells the presenter's mirror from the slide show's own view, which is in another
    // window.
    EXPECT_EQ(gtk_widget_get_root(widget_of(*mirror)), GTK_ROOT(presenter.get()));

    // Assigning an empty window gives up the presenter while the show stays open, so the null
    // below also proves that the show is not taken for a mirror.
    presenter = StandInWindow();
    EXPECT_EQ(viewUtils.findPresenterMirrorView(), nullptr);
}

}  // namespace
}  // namespace tavit::standins::powerpoint
