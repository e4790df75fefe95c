#include "tavit/gtk/GtkWindowSource.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DisplayTest.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::gtk {
namespace {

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
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_EQ(windows[0]->class_name, "DocumentWindow");
    EXPECT_EQ(windows[0]->title, "Deck.pptx");
    EXPECT_EQ(windows[1]->class_name, "GtkWindow");
    EXPECT_EQ(windows[1]->title, "");
    EXPECT_EQ(windows[1]->content_view, nullptr);
    EXPECT_NE(windows[0]->hash, windows[1]->hash);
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
    EXPECT_TRUE(split->subviews().front()->is_kind_of("GtkBox"));
    EXPECT_TRUE(content->subviews()[0]->is_kind_of(view::kViewClass));
    EXPECT_EQ(widget_of(*split), paned);
    EXPECT_EQ(widget_of(*view::make_view("NSView")), nullptr);

    // A found view keeps its widget alive after the window is gone.
    const auto kept = split->subviews().front();
    gtk_window_destroy(first);
    gtk_window_destroy(second);
    EXPECT_TRUE(source.windows().empty());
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
    gtk_widget_set_focusable(overlay, TRUE);
    gtk_window_set_child(window, overlay);

    const auto record = read_window(window);
    const auto target = record->content_view;
    ASSERT_EQ(widget_of(*target), overlay);
    // Reading the tree moved nothing.
    EXPECT_EQ(gtk_widget_get_parent(gtk_overlay_get_child(GTK_OVERLAY(overlay))), overlay);

    auto framed = view::make_view("Page");
    framed->set_aspect_ratio(4.0 / 3.0);
    framed->add_subview(view::make_view("Content"));
    auto hosting = view::make_view("NSHostingView", {framed});
    hosting->set_identifier("Hosting");
    target->add_subview(hosting);
    GtkWidget* shown = gtk_widget_get_last_child(overlay);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(hosting_widget(*hosting), shown);
    EXPECT_STREQ(gtk_widget_get_name(shown), "NSHostingView");
    EXPECT_TRUE(GTK_IS_ASPECT_FRAME(gtk_widget_get_first_child(shown)));
    EXPECT_EQ(read_view_tree(overlay)->subviews().back()->identifier(), "Hosting");

    hosting->remove_from_superview();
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
    gtk_paned_set_start_child(GTK_PANED(paned), gtk_drawing_area_new());
    gtk_window_set_child(window, paned);

    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    auto hosting = view::make_view("NSHostingView", {view::make_view("Content")});
    {
        // Whoever reads the window tree drops the reading when done.
        const auto split = read_window(window)->content_view;
        split->add_subview(hosting);
        split->add_constraint({hosting.get(), Attribute::width, Relation::greater_than_or_equal, nullptr,
                               Attribute::width, 320});
    }
    GtkWidget* shown = hosting_widget(*hosting);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gtk_paned_get_end_child(GTK_PANED(paned)), shown);
    int width = 0;
    gtk_widget_get_size_request(shown, &width, nullptr);
    EXPECT_EQ(width, 320);
    EXPECT_FALSE(gtk_paned_get_shrink_end_child(GTK_PANED(paned)));

    // A later reading names the same pane; the hosted view still knows the one it is in.
    const auto again = read_window(window)->content_view;
    ASSERT_NE(hosting->superview(), nullptr);
    EXPECT_NE(hosting->superview(), again.get());
    EXPECT_TRUE(view::is_same_view(*hosting->superview(), *again));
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
    const std::int64_t hash = read_window(window)->hash;
    EXPECT_EQ(toplevel_with_hash(hash), window);
    gtk_window_destroy(window);
    EXPECT_EQ(toplevel_with_hash(hash), nullptr);
}

TEST(GtkWindowSource, FollowsTheDesktopsDarkPreference) {
    TAVIT_REQUIRE_DISPLAY();
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_FALSE(prefers_dark_appearance());
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_TRUE(prefers_dark_appearance());
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// The desktop portal's settings, as GNOME's and KDE's portals publish them, on a private session bus: a
// bus daemon of its own and the portal's name owned on a connection served by a thread of its own (the
// appearance is read synchronously on the main thread).
class PortalStandIn {
  public:
    PortalStandIn() {
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                      nullptr, nullptr, &daemon_, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << "no bus daemon: " << error->message;
            g_clear_error(&error);
            return;
        }
        std::string address;
        char c = 0;
        while (::read(out, &c, 1) == 1 && c != '\n')
            address.push_back(c);
        ::close(out);
        address_ = address;
        context_ = g_main_context_new();
        thread_ = g_thread_new("portal stand-in", &PortalStandIn::serve, this);
        while (!ready_.load())
            g_usleep(1000);
    }
    ~PortalStandIn() {
        if (loop_ != nullptr) {
            g_main_context_invoke(
                context_,
                +[](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
            g_thread_join(thread_);
        }
        if (context_ != nullptr)
            g_main_context_unref(context_);
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
    }
    PortalStandIn(const PortalStandIn&) = delete;
    PortalStandIn& operator=(const PortalStandIn&) = delete;

    const std::string& address() const { return address_; }
    // The value the portal publishes; none: it knows no such key.
    void set_color_scheme(std::optional<std::uint32_t> scheme) { scheme_.store(scheme ? *scheme : kUnknown); }

  private:
    static constexpr std::uint32_t kUnknown = 0xffffffff;

    static gpointer serve(gpointer data) {
        auto* self = static_cast<PortalStandIn*>(data);
        g_main_context_push_thread_default(self->context_);
        GError* error = nullptr;
        auto owned_connection = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            self->address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        GDBusConnection* connection = owned_connection.get();
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                auto* portal = static_cast<PortalStandIn*>(data);
                const gchar* space = nullptr;
                const gchar* key = nullptr;
                g_variant_get(parameters, "(&s&s)", &space, &key);
                const std::uint32_t scheme = portal->scheme_.load();
                if (std::string(space) != "org.freedesktop.appearance" ||
                    std::string(key) != "color-scheme" || scheme == kUnknown) {
                    g_dbus_method_invocation_return_dbus_error(
                        invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
                    return;
                }
                // As the portal answers "Read": the value in one variant more than its type says.
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
            },
            nullptr,
            nullptr,
            {}};
        if (connection != nullptr) {
            g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop",
                                              node->interfaces[0], &vtable, self, nullptr, nullptr);
            const VariantPtr owned(g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        }
        g_clear_error(&error);
        self->loop_ = g_main_loop_new(self->context_, FALSE);
        self->ready_.store(true);
        g_main_loop_run(self->loop_);
        g_main_loop_unref(self->loop_);
        g_dbus_node_info_unref(node);
        owned_connection.reset();
        g_main_context_pop_thread_default(self->context_);
        return nullptr;
    }

    GPid daemon_ = 0;
    std::string address_;
    GMainContext* context_ = nullptr;
    GThread* thread_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> ready_{false};
    std::atomic<std::uint32_t> scheme_{kUnknown};
};

// GNOME's and KDE's dark modes publish the colour scheme through the desktop portal; GTK's own settings
// then say nothing of it.
TEST(GtkWindowSource, FollowsTheColorSchemeTheDesktopPortalPublishes) {
    // Before anything in this process connects to the session bus: this one is the test's own.
    PortalStandIn portal;
    ASSERT_FALSE(portal.address().empty());
    g_setenv("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str(), TRUE);
    TAVIT_REQUIRE_DISPLAY();
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);

    portal.set_color_scheme(1u);
    EXPECT_TRUE(prefers_dark_appearance()) << "prefer dark";
    portal.set_color_scheme(2u);
    EXPECT_FALSE(prefers_dark_appearance()) << "prefer light";
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_FALSE(prefers_dark_appearance()) << "prefer light wins over GTK's own setting";
    // No preference, or no such setting: GTK's own settings decide.
    portal.set_color_scheme(0u);
    EXPECT_TRUE(prefers_dark_appearance()) << "no preference, GTK prefers dark";
    portal.set_color_scheme(std::nullopt);
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_FALSE(prefers_dark_appearance()) << "no setting, GTK prefers light";
}

// After a sign-in in the browser the add-in brings the host to the front: its main window ends on top
// with the focus, its other shown windows come along, a hidden one stays hidden.
TEST(GtkWindowSource, ActivatingTheApplicationRaisesItsShownWindowsMainWindowLast) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* main = GTK_WINDOW(gtk_window_new());
    GtkWindow* other = GTK_WINDOW(gtk_window_new());
    GtkWindow* hidden = GTK_WINDOW(gtk_window_new());
    gtk_window_present(main);
    gtk_window_present(other);
    tavit::testing::waitUntilInMainContext([&] { return gtk_window_is_active(other); },
                                           "the display to give the last window the focus");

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
