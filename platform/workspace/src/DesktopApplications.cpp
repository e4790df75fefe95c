/*
 * Looks up an application's desktop entry and asks its running instance to quit over the session
 * bus. A quit request first resolves the application's bus name to its current owner, then
 * compares the owner's process id with this process. The process's own application is asked
 * directly through its action group, another instance by messages to its exported actions. In both
 * cases the action must exist and be enabled, and an accepted request does not mean that the
 * application has ended.
 */
#include "tavit/workspace/DesktopApplications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::workspace {

namespace {

constexpr const char* kLauncher = "/usr/bin/gio";
constexpr const char* kQuitAction = "quit";
// A running instance answers its action list at once; one that does not within this is not asked.
constexpr int kCallTimeoutMilliseconds = 5000;

using gtk::ErrorPtr;
using gtk::GObjectRef;
using gtk::VariantPtr;

// "com.example.App" -> "/com/example/App", the object path an application exports its actions at.
std::string object_path_of(std::string_view application_id) {
    std::string path = "/";
    // Object paths allow no dashes, so "org.my-app.Tool" becomes "/org/my_app/Tool".
    for (char c : application_id)
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

// Blocks the calling thread until the reply, an error or the timeout. Failures, including a reply
// of another type than `reply_type`, come back as a null reply. The no-auto-start flag matters:
// asking about an application must not launch it.
VariantPtr call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
                const char* method, GVariant* parameters, const char* reply_type) {
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters,
                                                 reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMilliseconds,
                                                 nullptr, &error));
    const ErrorPtr failure(error);
    return reply;
}

// The process's own application, when it is the one with `application_id`.
GApplication* own_application(std::string_view application_id) {
    // The default application is borrowed, not referenced, so the pointer returned here must not
    // be released.
    GApplication* application = g_application_get_default();
    if (application == nullptr)
        return nullptr;
    const char* id = g_application_get_application_id(application);
    return id != nullptr && application_id == id ? application : nullptr;
}

bool ask_own_application(GApplication* application) {
    GActionGroup* actions = G_ACTION_GROUP(application);
    // Activating a missing or disabled action would do nothing useful, so both are reported as a
    // refusal.
    if (!g_action_group_has_action(actions, kQuitAction) ||
        !g_action_group_get_action_enabled(actions, kQuitAction))
        return false;
    g_action_group_activate_action(actions, kQuitAction, nullptr);
    return true;
}

bool ask_instance(GDBusConnection* bus, const std::string& owner, const std::string& path) {
    // Describe answers (enabled, parameter type, state) of an action the instance has, an error otherwise.
    const VariantPtr described = call(bus, owner.c_str(), path.c_str(), "org.gtk.Actions", "Describe",
                                      g_variant_new("(s)", kQuitAction), "((bgav))");
    if (!described)
        return false;
    gboolean enabled = FALSE;
    g_variant_get(described.get(), "((bg@av))", &enabled, nullptr, nullptr);
    if (!enabled)
        return false;
    // Both containers stay empty: the action takes no parameter and no platform data is passed.
    // g_variant_new consumes the builders, so they need no clearing afterwards.
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    const auto message = GObjectRef<GDBusMessage>::adopt(
        g_dbus_message_new_method_call(owner.c_str(), path.c_str(), "org.gtk.Actions", "Activate"));
    g_dbus_message_set_body(message.get(),
                            g_variant_new("(sava{sv})", kQuitAction, &parameter, &platform_data));
    // An instance that quits on this action may be gone before it could answer, so no reply is
    // requested and the result speaks only for the sending.
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GError* error = nullptr;
    const bool sent = g_dbus_connection_send_message(bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                     nullptr, &error) != FALSE;
    const ErrorPtr failure(error);
    // Sending only queues the message; the flush waits until it is written out, so it is not lost
    // if this process ends soon after.
    return sent && g_dbus_connection_flush_sync(bus, nullptr, nullptr) != FALSE;
}

}  // namespace

// None unless the launcher is executable and an entry named after the identifier loads:
// "com.example.App" is looked up as "com.example.App.desktop".
std::optional<std::filesystem::path> desktop_entry_for(std::string_view application_id) {
    if (::access(kLauncher, X_OK) != 0)
        return std::nullopt;
    const std::string desktop_id = std::string(application_id) + ".desktop";
    const auto info = GObjectRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new(desktop_id.c_str()));
    if (!info)
        return std::nullopt;
    // The file name belongs to `info`; the path returned is a copy, made before `info` is
    // released.
    const char* file = g_desktop_app_info_get_filename(info.get());
    return file != nullptr ? std::optional<std::filesystem::path>(file) : std::nullopt;
}

// An empty result means there was no session bus or no running instance. Otherwise it holds one
// value: whether that instance was asked successfully.
std::vector<bool> request_quit(std::string_view application_id) {
    std::vector<bool> accepted;
    GError* error = nullptr;
    const auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    const ErrorPtr failure(error);
    if (!bus)
        return accepted;
    const std::string id(application_id);
    // The bus names the instance: at most one owns an application's identifier in a session.
    const VariantPtr owner_reply =
        call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetNameOwner", g_variant_new("(s)", id.c_str()), "(s)");
    if (!owner_reply)
        return accepted;
    const char* owner = nullptr;
    g_variant_get(owner_reply.get(), "(&s)", &owner);
    // "&s" borrows the text from the reply, hence the copy. Later calls go to this unique
    // connection name, so they reach the same instance even if the application's name changes
    // hands meanwhile.
    const std::string owner_name = owner;
    const VariantPtr pid_reply =
        call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", owner_name.c_str()), "(u)");
    guint32 pid = 0;
    if (pid_reply)
        g_variant_get(pid_reply.get(), "(u)", &pid);
    // A synchronous bus call to this process could wait for a main loop that the call itself is
    // blocking, so its own application is asked in place. An unknown process id stays 0 and is
    // treated as another process.
    if (pid != 0 && static_cast<pid_t>(pid) == ::getpid()) {
        GApplication* own = own_application(application_id);
        accepted.push_back(own != nullptr && ask_own_application(own));
        return accepted;
    }
    accepted.push_back(ask_instance(bus.get(), owner_name, object_path_of(application_id)));
    return accepted;
}

}  // namespace tavit::platform::workspace
