#include "tavit/gtk/DesktopAppearance.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <vector>

#include "DisplayTest.h"
#include "PortalStandIn.h"

namespace tavit::platform::gtk {
namespace {

// Turns the main loop until `done` (or a few seconds).
bool turn_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return done();
}

TEST(DesktopAppearance, FollowsGtksDarkPreferenceWithoutAPortal) {
    TAVIT_REQUIRE_DISPLAY();
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    const DesktopAppearance appearance([](bool) {});
    EXPECT_FALSE(appearance.dark());
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_TRUE(appearance.dark());
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// GNOME's and KDE's dark modes publish the colour scheme through the desktop portal, and announce each
// change of it; GTK's own settings then say nothing of it.
TEST(DesktopAppearance, FollowsTheColorSchemeTheDesktopPortalPublishesAsItChanges) {
    // Before anything in this process connects to the session bus: this one is the test's own.
    testing::PortalStandIn portal;
    ASSERT_FALSE(portal.address().empty());
    g_setenv("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str(), TRUE);
    TAVIT_REQUIRE_DISPLAY();
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);

    portal.set_color_scheme(1u);
    std::vector<bool> told;
    const DesktopAppearance appearance([&told](bool dark) { told.push_back(dark); });
    // GTK's settings decide until the portal answers.
    EXPECT_FALSE(appearance.dark());
    ASSERT_TRUE(turn_until([&] { return !told.empty(); })) << "the portal's answer is heard";
    EXPECT_EQ(told, (std::vector<bool>{true})) << "prefer dark";
    EXPECT_TRUE(appearance.dark());

    portal.change_color_scheme(2u);
    ASSERT_TRUE(turn_until([&] { return told.size() == 2; }));
    EXPECT_FALSE(told.back()) << "prefer light";
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_FALSE(appearance.dark()) << "prefer light wins over GTK's own setting";
    // No preference: GTK's own settings decide.
    portal.change_color_scheme(0u);
    ASSERT_TRUE(turn_until([&] { return told.size() == 3; }));
    EXPECT_TRUE(told.back()) << "no preference, GTK prefers dark";
    // A change that leaves the appearance as it was is not told.
    portal.change_color_scheme(1u);
    portal.change_color_scheme(2u);
    ASSERT_TRUE(turn_until([&] { return told.size() >= 4; }));
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(portal.reads(), 1) << "read once, then heard";
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

}  // namespace
}  // namespace tavit::platform::gtk
