#include "WindowSnapshot.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <utility>

#include "tavit/gtk/ViewRenderer.h"

namespace tavit::app::program {

namespace {

// Long enough for the screen's fade and the first frames of its marks.
constexpr unsigned int kSettleMilliseconds = 1500;
// A flow that never shows a screen still ends the run with a picture of the window; a slow start (a busy
// machine, a sanitized build) shows its first screen long before this, and a run pays it only when the flow
// fails to show one.
constexpr unsigned int kLatestMilliseconds = 120000;
// How often a picture asked for before the window has been laid out on the display looks again.
constexpr unsigned int kNotDrawnRetryMilliseconds = 100;

// Whether the widget has been mapped and given its size: before that no picture of it can be made.
bool laid_out(GtkWidget* widget) {
    return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0 &&
           gtk_widget_get_height(widget) > 0;
}

}  // namespace

WindowSnapshot::WindowSnapshot(std::filesystem::path path, window::MainWindow& window,
                               const std::shared_ptr<shell::AppState>& appState)
    : path_(std::move(path)), window_(window) {
    subscription_ = appState->subscribeActiveView([this](const shell::AppState::ActiveView& view) {
        if (view != shell::AppState::loadingView() && !timer_) {
            schedule(kSettleMilliseconds);
        }
    });
    fallback_ = platform::gtk::SourceId(g_timeout_add(
        kLatestMilliseconds,
        +[](gpointer self) -> gboolean {
            auto* snapshot = static_cast<WindowSnapshot*>(self);
            snapshot->fallback_.ended();
            snapshot->take();
            return G_SOURCE_REMOVE;
        },
        this));
}

// The sources go with their owners.
WindowSnapshot::~WindowSnapshot() = default;

void WindowSnapshot::schedule(unsigned int milliseconds) {
    timer_ = platform::gtk::SourceId(g_timeout_add(
        milliseconds,
        +[](gpointer self) -> gboolean {
            auto* snapshot = static_cast<WindowSnapshot*>(self);
            snapshot->timer_.ended();
            snapshot->take();
            return G_SOURCE_REMOVE;
        },
        this));
}

void WindowSnapshot::take() {
    if (taken_) {
        return;
    }
    // Asked for before the window reached the display, or before its first frame was drawn (a busy
    // machine): looked at again shortly, until the latest time for a picture has passed.
    const auto texture = laid_out(window_.content()) ? platform::gtk::render_texture(window_.content())
                                                     : platform::gtk::GObjectRef<GdkTexture>();
    if (!texture && fallback_) {
        if (!timer_) {
            schedule(kNotDrawnRetryMilliseconds);
        }
        return;
    }
    taken_ = true;
    subscription_.cancel();
    const char* title = gtk_window_get_title(window_.window());
    if (texture && gdk_texture_save_to_png(texture.get(), path_.c_str())) {
        std::printf("Saved the window \"%s\" to %s\n", title ? title : "", path_.c_str());
    } else {
        std::fprintf(stderr, "Unable to save the window \"%s\" to %s\n", title ? title : "", path_.c_str());
    }
    std::fflush(stdout);
    window_.close();
}

}  // namespace tavit::app::program
