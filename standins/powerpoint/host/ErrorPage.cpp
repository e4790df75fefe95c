// The sidebar's page fails twice, and the presenter gets it back from the add-in's error page each time by
// pressing its "Reload Tavit" with the pointer: once when the page's web process ends, once when the server
// stalls in the middle of the page's body.
#include <gdk/x11/gdkx.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// What the presenter sees of the page: its pixels as drawn, and where it draws its primary button (a bar
// of the brand green at least 200 points wide and 16 high; a darker green while the pointer is over it, and
// the colours between the two while it changes), in the web view's coordinates.
struct PageLook {
    bool drawn = false;
    int width = 0;
    int height = 0;
    std::optional<std::pair<int, int>> button;
    // The longest run of the brand green in one row, and the colours most drawn, for a report.
    int longestGreenRun = 0;
    std::vector<std::pair<long, std::size_t>> commonColours;
};

PageLook LookAt(GtkWidget* page) {
    PageLook look;
    look.width = gtk_widget_get_width(page);
    look.height = gtk_widget_get_height(page);
    const auto texture = tavit::platform::gtk::render_texture(page);
    if (!texture || look.width <= 0 || look.height <= 0)
        return look;
    look.drawn = true;
    const int width = look.width;
    const int height = look.height;
    std::vector<guchar> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
    const auto colour = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
        return (static_cast<long>(pixels[at + 2]) << 16) | (static_cast<long>(pixels[at + 1]) << 8) |
               static_cast<long>(pixels[at]);
    };
    // The brand green, the darker one, or a colour of the 200 ms change between them (drawn while the
    // pointer comes or goes).
    const auto green = [&](int x, int y) {
        if (y >= height)
            return false;
        const long drawn = colour(x, y);
        const long red = drawn >> 16, greenPart = (drawn >> 8) & 0xFF, blue = drawn & 0xFF;
        return red >= 0x14 && red <= 0x19 && greenPart >= 0x66 && greenPart <= 0x80 && blue >= 0x2D &&
               blue <= 0x38;
    };
    std::map<long, std::size_t> counts;
    for (int y = 0; y < height; ++y) {
        for (int x = 0, run = 0; x < width; ++x) {
            ++counts[colour(x, y)];
            run = green(x, y) ? run + 1 : 0;
            look.longestGreenRun = std::max(look.longestGreenRun, run);
            const int middle = x - run / 2;
            if (!look.button && run >= 200 && green(middle, y + 16))
                look.button = std::pair(middle, y + 8);
        }
    }
    look.commonColours.assign(counts.begin(), counts.end());
    std::sort(look.commonColours.begin(), look.commonColours.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    look.commonColours.resize(std::min<std::size_t>(look.commonColours.size(), 4));
    return look;
}

// What the page shows, for a step that failed: its title, address, whether it loads, and what it drew.
std::string Described(GtkWidget* page, const PageLook& look) {
    gboolean loading = FALSE;
    g_object_get(page, "is-loading", &loading, nullptr);
    std::string text = "title \"" + TextProperty(page, "title") + "\" at " + TextProperty(page, "uri") +
                       (loading ? ", loading" : ", not loading");
    if (!look.drawn)
        return text + "; nothing drawn (" + std::to_string(look.width) + " x " + std::to_string(look.height) +
               ")";
    text += "; drawn " + std::to_string(look.width) + " x " + std::to_string(look.height) +
            ", longest run of the brand green " + std::to_string(look.longestGreenRun) + ", most drawn:";
    for (const auto& [drawn, count] : look.commonColours) {
        char hex[16];
        std::snprintf(hex, sizeof hex, " #%06lX", drawn);
        text += hex + std::string(" (") + std::to_string(count) + ")";
    }
    return text;
}

// Presses the page's primary button with the pointer, through the X server: the pointer moves over it in
// the document window and clicks. On failure, says what the presenter saw.
bool PressWithThePointer(GtkWidget* page) {
    // The page draws a moment after its title changed; a new web process, on a busy machine, later.
    PageLook look;
    TurnMainLoopUntil([&] { return (look = LookAt(page)).button.has_value(); }, 90);
    GtkNative* native = gtk_widget_get_native(page);
    if (!look.button) {
        std::printf("  the page draws no button of the brand green: %s\n", Described(page, look).c_str());
        const std::filesystem::path picture = std::filesystem::path(g_get_tmp_dir()) /
                                              ("tavit-error-page-" + std::to_string(::getpid()) + ".png");
        if (tavit::platform::gtk::save_png(page, picture))
            std::printf("  what the page drew: %s\n", picture.c_str());
        return false;
    }
    const auto& button = look.button;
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
    // A step's check; a failed one says what the sidebar shows once it failed.
    const auto checkShown = [&](bool ok, const std::string& what) {
        return check_(ok, ok ? what : what + "; the sidebar: " + Described(page, LookAt(page)));
    };
    // At once: the engine tells of the process's end; the wait only covers a busy machine.
    if (!checkShown(TurnMainLoopUntil(errorPageShown, 30), "the add-in showed its error page at once"))
        return;
    std::printf("  the sidebar shows \"%s\"\n", TextProperty(page, "title").c_str());

    // The retry: the stand-in answers it with the page's first part, then nothing more.
    const std::size_t asked = RequestLines(service_.requestLog, "GET / ").size();
    deck_->tags().Set("TAVIT_SIDEBAR_PAGE", "");
    if (!check_(PressWithThePointer(page), "the presenter pressed \"Reload Tavit\" with the pointer"))
        return;
    if (!checkShown(
            TurnMainLoopUntil([&] { return RequestLines(service_.requestLog, "GET / ").size() > asked; }, 60),
            "the retry asked the stand-in for the sidebar page"))
        return;
    const gint64 retried = g_get_monotonic_time();
    // The page's first part shows while the rest is awaited.
    checkShown(TurnMainLoopUntil([&] { return !errorPageShown(); }, 60),
               "the sidebar shows the part of the page that came");
    std::printf("  the sidebar shows \"%s\"\n", TextProperty(page, "title").c_str());
    // The request's time-out: a minute without a word of the page's document. The wait is generous; the
    // time it took is checked against the minute.
    if (!checkShown(TurnMainLoopUntil([&] { return errorPageShown() && !loading(); }, 60 + 60),
                    "the error page came back once the page stalled"))
        return;
    const double waited = static_cast<double>(g_get_monotonic_time() - retried) / G_USEC_PER_SEC;
    std::printf("  the error page \"%s\" came back %.1f s after the retry's request\n",
                TextProperty(page, "title").c_str(), waited);
    // The minute counts from the page's first part, which the stand-in sends with the answer's start; the
    // error page then loads from the add-in's own text.
    char measured[64];
    std::snprintf(measured, sizeof measured, "%.1f s", waited);
    check_(waited >= 59 && waited <= 60 + 5 * TimeScale(),
           std::string("the error page came back about a minute after the retry's request (") + measured +
               ", the request's time-out 60 s)");

    // The stand-in answers now: the sidebar's page loads again, in a new web process.
    if (!check_(PressWithThePointer(page), "the presenter pressed \"Reload Tavit\" again"))
        return;
    checkShown(TurnMainLoopUntil([&] { return deck_->tags().Get("TAVIT_SIDEBAR_PAGE") == DeckEvent(); }, 120),
               "the sidebar page loaded again and read the deck's event through the host API");
    const std::set<pid_t> now = WebProcesses();
    bool fresh = !now.empty();
    for (const pid_t process : now)
        fresh = fresh && !ended.contains(process);
    check_(fresh, "the page runs in a new web process");
}

}  // namespace powerpoint_host
