/*
 * Works out whether the desktop wants a dark appearance and calls back when the answer turns over.
 * The constructor takes a first answer from GTK_THEME and GTK's settings, then asks for the
 * session bus; once connected, on_bus subscribes to the settings portal's change signal and reads
 * the present colour scheme. Signal and reply both pass through scheme_of into State::heard, which
 * stores the scheme and compares. The callbacks come from GLib's main loop and share one State
 * with the owner.
 */
#include "tavit/gtk/DesktopAppearance.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// The ending decides, in lower case: "Yaru-dark" and "Adwaita:dark" count as dark, "Adwaita" and
// an unset name do not.
bool dark_theme_name(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const std::string text(name);
    return text.ends_with("-dark") || text.ends_with(":dark");
}

// A theme named for this process decides; then the desktop's colour scheme when it states one; then GTK's
// own settings.
bool prefers_dark(std::optional<std::uint32_t> portal_scheme) {
    if (dark_theme_name(std::getenv("GTK_THEME"))) {
        return true;
    }
    // 1 asks for dark and 2 for light; another number, such as 0, or no value leaves the choice to
    // GTK's settings below.
    if (portal_scheme == 1u || portal_scheme == 2u) {
        return portal_scheme == 1u;
    }
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return false;
    }
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
                 nullptr);
    // g_object_get hands out a copy of the string, so it has to be freed here.
    const StringPtr owned_theme(theme);
    return prefer_dark != FALSE || dark_theme_name(owned_theme.get());
}

// The scheme inside a setting's value: "Read" wraps it in one variant more than its type says, the change
// signal does not. None when it is not a number.
std::optional<std::uint32_t> scheme_of(GVariant* wrapped) {
    VariantPtr value(g_variant_ref(wrapped));
    while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT)) {
        // The inner value is fetched before reset lets go of the outer one. A reply's <<uint32 1>>
        // takes two turns, a signal's bare uint32 1 none; both give 1.
        value.reset(g_variant_get_variant(value.get()));
    }
    if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
        return g_variant_get_uint32(value.get());
    }
    return std::nullopt;
}

}  // namespace

struct DesktopAppearance::State {
    std::function<void(bool)> changed;
    std::optional<std::uint32_t> scheme;
    // The appearance the owner was last told, or the one the constructor started from.
    bool told = false;
    GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    GObjectRef<GDBusConnection> bus;
    guint subscription = 0;

    // Takes what the portal says and tells the change, if the appearance turned over.
    void heard(std::optional<std::uint32_t> value) {
        // Stored before the callback, so that dark() asked from inside it gives the new answer.
        // With told false, a scheme of 1 calls changed(true) and a second 1 calls nothing.
        scheme = value;
        const bool dark = prefers_dark(scheme);
        if (dark != told) {
            told = dark;
            changed(dark);
        }
    }
};

namespace {

using State = DesktopAppearance::State;
using WeakState = std::weak_ptr<State>;

// GLib's callbacks hold the state weakly: one that comes after the owner is gone finds nothing.
using HandedState = HandedData<WeakState>;
// Each receiver frees the pointer it is given, so every callback needs one of its own.
gpointer hand_over(const std::shared_ptr<State>& state) {
    return HandedState::hand_over(std::make_unique<WeakState>(state));
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    // The lock keeps the state, and the function being called, alive until this returns, even if
    // the callback destroys the owner.
    const auto state = HandedState::of(data).lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
        return;
    }
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* raw_value = nullptr;
    // "&s" borrows the strings from the parameters; "v" gives a new reference, which value
    // releases.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &raw_value);
    const VariantPtr value(raw_value);
    if (std::string(space) == kAppearance && std::string(key) == kColorScheme) {
        state->heard(scheme_of(value.get()));
    }
}

void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    // Taken back before any return, so that the handed data is freed on success, failure and
    // cancellation alike.
    const auto weak = HandedState::take_back(data);
    GError* raw_error = nullptr;
    const VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
    const ErrorPtr error(raw_error);
    const auto state = weak->lock();
    // Without a reply the scheme stays as it was, and the owner is told nothing.
    if (!state || !reply) {
        return;
    }
    VariantPtr value(g_variant_get_child_value(reply.get(), 0));
    state->heard(scheme_of(value.get()));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    const auto weak = HandedState::take_back(data);
    GError* raw_error = nullptr;
    auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_finish(result, &raw_error));
    const ErrorPtr error(raw_error);
    const auto state = weak->lock();
    if (!state || !bus) {
        return;
    }
    state->bus = std::move(bus);
    // Heard first, then read: a change announced while the answer is on its way is not missed.
    state->subscription = g_dbus_connection_signal_subscribe(
        state->bus.get(), kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, hand_over(state), &HandedState::destroy);
    // The call does not start a portal that is not running: it fails then, as it does for a reply
    // of another type than "(v)".
    g_dbus_connection_call(state->bus.get(), kPortal, kPortalPath, kSettings, "Read",
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->cancellable.get(), &on_read,
                           hand_over(state));
}

}  // namespace

DesktopAppearance::DesktopAppearance(std::function<void(bool dark)> changed)
    : state_(std::make_shared<State>()) {
    state_->changed = std::move(changed);
    // Set before the bus is asked, so that the portal's first answer is compared with it. The
    // callback does not run for this starting value.
    state_->told = prefers_dark(std::nullopt);
    g_bus_get(G_BUS_TYPE_SESSION, state_->cancellable.get(), &on_bus, hand_over(state_));
}

DesktopAppearance::~DesktopAppearance() {
    // Cancelled operations still reach their callbacks later, which free their data and find the
    // state gone.
    g_cancellable_cancel(state_->cancellable.get());
    if (state_->subscription != 0) {
        g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->subscription);
    }
}

// Worked out anew on each call from the last scheme heard, GTK_THEME and GTK's present settings,
// not read from told.
bool DesktopAppearance::dark() const {
    return prefers_dark(state_->scheme);
}

}  // namespace tavit::platform::gtk
