// The sidebar's page fails twice, and the presenter gets it back from the add-in's error page each time by
// pressing its "Reload Tavit" with the pointer: once when the page's web process ends, once when the server
// stalls in the middle of the page's body.
#include <gdk/x11/gdkx.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <set>

#include "Host.h"
#include "tavit/workspace/RunningProcesses.h"

namespace powerpoint_host {

namespace {

// This program's web processes (the sandbox starts them as grandchildren).
std::set<pid_t> WebProcesses() {
    std::set<pid_t> processes;
    for (const auto& [process, state] : tavit::platform::workspace::descendant_processes("WebKitWebProces"))
        processes.insert(process);
    return processes;
}

// Where the page draws its primary button (a bar of the brand green at least 200 points wide and 16 high;
// a darker green while the pointer is over it), in the web view's coordinates, as the presenter sees it.
std::optional<std::pair<int, int>> PrimaryButton(GtkWidget* page) {
    const int width = gtk_widget_get_width(page);
    const int height = gtk_widget_get_height(page);
    const auto texture = tavit::platform::gtk::render_texture(page);
    if (!texture || width <= 0 || height <= 0)
        return std::nullopt;
    std::vector<guchar> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
    const auto green = [&](int x, int y) {
        if (y >= height)
            return false;
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
        const long colour = (static_cast<long>(pixels[at + 2]) << 16) |
                            (static_cast<long>(pixels[at + 1]) << 8) | static_cast<long>(pixels[at]);
        return colour == 0x198038 || colour == 0x14662D;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0, run = 0; x < width; ++x) {
            run = green(x, y) ? run + 1 : 0;
            const int middle = x - run / 2;
            if (run >= 200 && green(middle, y + 16))
                return std::pair(middle, y + 8);
        }
    }
    return std::nullopt;
}

// Presses the page's primary button with the pointer, through the X server: the pointer moves over it in
// the document window and clicks.
bool PressWithThePointer(GtkWidget* page) {
    // The page draws a moment after its title changed.
    std::optional<std::pair<int, int>> button;
    TurnMainLoopUntil([&] { return (button = PrimaryButton(page)).has_value(); }, 30);
    GtkNative* native = gtk_widget_get_native(page);
    if (!button) {
        std::printf("  the page draws no button of the brand green\n");
        return false;
    }
    if (!native || !GDK_IS_X11_SURFACE(gtk_native_get_surface(native))) {
        std::printf("  the document window is no window of the X server\n");
        return false;
    }
    graphene_point_t inPage;
    graphene_point_init(&inPage, static_cast<float>(button->first), static_cast<float>(button->second));
    graphene_point_t point;
    if (!gtk_widget_compute_point(page, GTK_WIDGET(native), &inPage, &point))
        return false;
    double surfaceX = 0, surfaceY = 0;
    gtk_native_get_surface_transform(native, &surfaceX, &surfaceY);
    const std::string window = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(native)));
    const std::string x = std::to_string(static_cast<int>(point.x + surfaceX));
    const std::string y = std::to_string(static_cast<int>(point.y + surfaceY));
    std::printf("  the pointer clicks at (%s, %s) of the document window\n", x.c_str(), y.c_str());
    // The pointer then leaves the page, as the presenter's hand moves on.
    const char* argv[] = {"xdotool",  "mousemove",    "--sync", "--window", window.c_str(),
                          x.c_str(),  y.c_str(),      "click",  "1",        "mousemove",
                          "--window", window.c_str(), "0",      "0",        nullptr};
    gint status = 0;
    return g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                        nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

void Session::ReloadFromErrorPage() {
    std::printf(
        "\n== The sidebar's web process ends; the presenter reloads the sidebar from the error page\n");
    GtkWidget* pane = SidebarPane();
    GtkWidget* page = pane ? FindWebView(pane) : nullptr;
    const std::set<pid_t> ended = WebProcesses();
    if (!check_(page && !ended.empty(), "the sidebar's page runs in a web process of PowerPoint's"))
        return;
    for (const pid_t process : ended)
        ::kill(process, SIGKILL);
    const auto errorPageShown = [&] { return TextProperty(page, "title").starts_with("ERROR: "); };
    const auto loading = [&] {
        gboolean value = FALSE;
        g_object_get(page, "is-loading", &value, nullptr);
        return value != FALSE;
    };
    // At once: the engine tells of the process's end; the wait only covers a busy machine.
    check_(TurnMainLoopUntil(errorPageShown, 30), "the add-in showed its error page at once");
    std::printf("  the sidebar shows \"%s\"\n", TextProperty(page, "title").c_str());

    // The retry: the stand-in answers it with the page's first part, then nothing more.
    const std::size_t asked = RequestLines(service_.requestLog, "GET / ").size();
    deck_->tags().Set("TAVIT_SIDEBAR_PAGE", "");
    if (!check_(PressWithThePointer(page), "the presenter pressed \"Reload Tavit\" with the pointer"))
        return;
    check_(TurnMainLoopUntil([&] { return RequestLines(service_.requestLog, "GET / ").size() > asked; }, 60),
           "the retry asked the stand-in for the sidebar page");
    const gint64 retried = g_get_monotonic_time();
    // The page's first part shows while the rest is awaited.
    check_(TurnMainLoopUntil([&] { return !errorPageShown(); }, 60),
           "the sidebar shows the part of the page that came");
    std::printf("  the sidebar shows \"%s\"\n", TextProperty(page, "title").c_str());
    // The request's time-out (a minute without a word of the page) and a busy machine's delay.
    check_(TurnMainLoopUntil([&] { return errorPageShown() && !loading(); }, 60 + 60),
           "the error page came back once the page stalled");
    const double waited = static_cast<double>(g_get_monotonic_time() - retried) / G_USEC_PER_SEC;
    std::printf("  the error page \"%s\" came back %.0f s after the retry's request\n",
                TextProperty(page, "title").c_str(), waited);
    check_(waited >= 59, "not before the request's time-out of a minute");

    // The stand-in answers now: the sidebar's page loads again, in a new web process.
    if (!check_(PressWithThePointer(page), "the presenter pressed \"Reload Tavit\" again"))
        return;
    check_(TurnMainLoopUntil([&] { return deck_->tags().Get("TAVIT_SIDEBAR_PAGE") == DeckEvent(); }, 120),
           "the sidebar page loaded again and read the deck's event through the host API");
    const std::set<pid_t> now = WebProcesses();
    bool fresh = !now.empty();
    for (const pid_t process : now)
        fresh = fresh && !ended.contains(process);
    check_(fresh, "the page runs in a new web process");
}

}  // namespace powerpoint_host
