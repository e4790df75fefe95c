// The desktop portal's settings, as GNOME's and KDE's portals publish them, on a private session bus: a bus
// daemon of its own and the portal's name owned on a connection served by a thread of its own. It answers
// "Read" for the colour scheme (after a delay, when asked to: a slow portal) and announces each change with
// "SettingChanged".
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk::testing {

// Starts a bus daemon, then a thread that connects to it, registers the settings object, requests
// the portal's name and runs a main loop until destruction. The constructor blocks until that
// thread has set up its connection and loop, so the address can be handed to a client as soon as
// it returns. Each "Read" arrives on the serving thread, while the setters and the signal run on
// the caller's; the two share the scheme, the delay and the read count through atomics. The
// destructor undoes this in order: loop, thread, context, daemon.
class PortalStandIn {
  public:
    PortalStandIn() {
        // "--nofork" keeps the daemon in the spawned process, and "--print-address=1" writes its
        // address to standard output, which is the pipe read below.
        const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                      nullptr, nullptr, &daemon_, nullptr, &out, nullptr, &error)) {
            // Returning here leaves context_, thread_ and loop_ null, which is what the destructor
            // tests before touching them.
            ADD_FAILURE() << "no bus daemon: " << error->message;
            g_clear_error(&error);
            return;
        }
        std::string address;
        char c = 0;
        // Stops at the newline, since the daemon keeps running and the end of the pipe would not
        // come.
        while (::read(out, &c, 1) == 1 && c != '\n')
            address.push_back(c);
        ::close(out);
        address_ = address;
        context_ = g_main_context_new();
        // address_ and context_ are set before this, as the new thread reads both at once.
        thread_ = g_thread_new("portal stand-in", &PortalStandIn::serve, this);
        // Once ready_ reads true, the connection_ and loop_ written before it are visible here
        // too, so later calls use them without a lock.
        while (!ready_.load())
            g_usleep(1000);
    }
    ~PortalStandIn() {
        if (loop_ != nullptr) {
            // The serving thread owns the context from its push on, so the quit is queued and runs
            // inside the loop, even when the loop has not started yet.
            g_main_context_invoke(
                context_,
                +[](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
            // The thread pops the context as it ends, so it is joined before the context is
            // released.
            g_thread_join(thread_);
        }
        if (context_ != nullptr)
            g_main_context_unref(context_);
        // A daemon_ of 0 means none was started; kill with 0 would signal this process's own
        // group.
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
    // Publishes `scheme` and announces it, as the portal does when the desktop's setting changes.
    void change_color_scheme(std::uint32_t scheme) {
        // Stored before the signal goes out, so a client that reads on hearing it gets the new
        // value.
        set_color_scheme(scheme);
        // No destination makes it a broadcast. The value sits in a single variant here, unlike in
        // the answer to "Read".
        g_dbus_connection_emit_signal(connection_.get(), nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                    g_variant_new_uint32(scheme)),
                                      nullptr);
        g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
    }
    // How long "Read" takes to answer.
    void set_read_delay_ms(guint delay) { delay_.store(delay); }
    // Counted on arrival, so refused reads and those still waiting for their delay are included.
    int reads() const { return reads_.load(); }

  private:
    // Marks "no value" inside a plain atomic integer, so this number cannot itself be published as
    // a scheme.
    static constexpr std::uint32_t kUnknown = 0xffffffff;

    // As the portal answers "Read": the value in one variant more than its type says.
    void answer(GDBusMethodInvocation* invocation) {
        // Loaded once, so the test and the answer use the same value; a delayed read gets the
        // scheme current when its delay ends.
        const std::uint32_t scheme = scheme_.load();
        if (scheme == kUnknown) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
        }
        // "(v)" wraps its argument in a variant and the argument is one already: scheme 1 goes out
        // as (<<uint32 1>>,).
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
    }

    struct Pending {
        PortalStandIn* portal;
        GDBusMethodInvocation* invocation;
    };

    static void on_read(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* portal = static_cast<PortalStandIn*>(data);
        ++portal->reads_;
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        // "&s" borrows the strings from `parameters`, so they are not freed here.
        g_variant_get(parameters, "(&s&s)", &space, &key);
        if (std::string(space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
        }
        // The wait is a timer, not a sleep, so the loop goes on serving: with a delay of 200,
        // reads at 0 and 50 ms are answered at about 200 and 250.
        const guint delay = portal->delay_.load();
        if (delay == 0) {
            portal->answer(invocation);
            return;
        }
        GSource* timer = g_timeout_source_new(delay);
        g_source_set_callback(
            timer,
            +[](gpointer data) -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                pending->portal->answer(pending->invocation);
                return G_SOURCE_REMOVE;
            },
            std::make_unique<Pending>(Pending{portal, invocation}).release(),
            +[](gpointer data) { std::unique_ptr<Pending>(static_cast<Pending*>(data)).reset(); });
        // Attached to the portal's own context, so the answer is given on the serving thread; the
        // context then holds its own reference to the timer.
        g_source_attach(timer, portal->context_);
        g_source_unref(timer);
    }

    static gpointer serve(gpointer data) {
        auto* self = static_cast<PortalStandIn*>(data);
        // Precedes the registration, because GDBus calls on_read in the context that is the
        // thread's default at that time.
        g_main_context_push_thread_default(self->context_);
        GError* error = nullptr;
        self->connection_ = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            self->address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        GDBusConnection* connection = self->connection_.get();
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&PortalStandIn::on_read, nullptr, nullptr, {}};
        if (connection != nullptr) {
            // Registered before the name is requested, so whoever finds the name owned finds the
            // object as well.
            g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop",
                                              node->interfaces[0], &vtable, self, nullptr, nullptr);
            const VariantPtr owned(g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        }
        g_clear_error(&error);
        self->loop_ = g_main_loop_new(self->context_, FALSE);
        // Set even when the connection failed, as the constructor would otherwise wait forever.
        self->ready_.store(true);
        g_main_loop_run(self->loop_);
        g_main_loop_unref(self->loop_);
        g_dbus_node_info_unref(node);
        self->connection_.reset();
        g_main_context_pop_thread_default(self->context_);
        return nullptr;
    }

    GPid daemon_ = 0;
    std::string address_;
    GMainContext* context_ = nullptr;
    GThread* thread_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GObjectRef<GDBusConnection> connection_;
    std::atomic<bool> ready_{false};
    // Until a scheme is set, "Read" answers NotFound.
    std::atomic<std::uint32_t> scheme_{kUnknown};
    std::atomic<guint> delay_{0};
    std::atomic<int> reads_{0};
};

}  // namespace tavit::platform::gtk::testing
