// The host's helpers: the main loop, the add-in's texts, and finding, reading and pressing GTK widgets.
#include "Host.h"

#include "tavit/testing/TimeScale.h"

namespace powerpoint_host {

// PowerPoint's main run loop turns between events: the add-in's main-thread tasks run here.
void TurnMainLoop() {
    for (int turns = 0; turns < 10000 && g_main_context_iteration(nullptr, FALSE); ++turns) {
    }
}

void PrintCall(const char* name, HRESULT hr) {
    std::printf("%s -> 0x%08X\n", name, static_cast<unsigned>(hr));
}

// A text the add-in handed out, freed with free() as its owner must.
std::string TakeText(char*& text) {
    std::string copy = text ? text : "";
    std::free(text);
    text = nullptr;
    return copy;
}

std::string ElementTag(ppt::Shape& shape) {
    return shape.tags().Get("TAVIT_ELEMENT").value_or("-");
}

// The shape's text in quotes, or the file name of the picture it shows.
std::string Contents(ppt::Shape& shape) {
    std::string picture = shape.pictureFile();
    if (picture.empty())
        picture = shape.fill().state().pictureFile;
    // Appended piece by piece: gcc 12's -Wrestrict misreads `"literal" + std::string&&` once inlined.
    std::string out;
    if (!picture.empty() && shape.text().empty()) {
        out.append("[").append(std::filesystem::path(picture).filename().string()).append("]");
    } else {
        out.append("\"").append(shape.text()).append("\"");
    }
    return out;
}

// GTK's windows by widget name, in order.
std::string GtkWindowNames() {
    std::string names;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        const auto window = GObjectRef<GtkWidget>::adopt(GTK_WIDGET(g_list_model_get_item(toplevels, i)));
        names.append(names.empty() ? "" : ", ").append(gtk_widget_get_name(window.get()));
    }
    return names;
}

// The first widget under `root` (itself included), in pre-order, that `matches`.
GtkWidget* FindWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
    if (!root)
        return nullptr;
    if (matches(root))
        return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = FindWidget(child, matches))
            return found;
    }
    return nullptr;
}

GtkWidget* FindNamed(GtkWidget* root, const char* name) {
    return FindWidget(
        root, [name](GtkWidget* widget) { return std::strcmp(gtk_widget_get_name(widget), name) == 0; });
}

// The web engine's view, found by its type name: the host does not link the engine.
GtkWidget* FindWebView(GtkWidget* root) {
    return FindWidget(root, [](GtkWidget* widget) {
        return std::strcmp(G_OBJECT_TYPE_NAME(widget), "WebKitWebView") == 0;
    });
}

// A text property of a widget ("uri", "title"), empty when it has none.
std::string TextProperty(GtkWidget* widget, const char* name) {
    gchar* value = nullptr;
    g_object_get(widget, name, &value, nullptr);
    const tavit::platform::gtk::StringPtr owned(value);
    return owned ? owned.get() : "";
}

// The colour of the pixel at (x, y) of `widget` as it draws now, as 0xRRGGBB; -1 when it draws nothing.
long PixelOf(GtkWidget* widget, int x, int y) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    if (x < 0 || y < 0 || width <= x || height <= y)
        return -1;
    // At the widget's own size, as a screenshot of it.
    const auto texture = tavit::platform::gtk::render_texture(widget);
    if (!texture)
        return -1;
    std::vector<guchar> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Blue, green, red, alpha in memory.
    gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(width) * 4);
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return (static_cast<long>(pixels[at + 2]) << 16) | (static_cast<long>(pixels[at + 1]) << 8) | pixels[at];
}

// Tells `widget`'s pointer-motion controllers that the pointer entered it, or left it.
void MovePointer(GtkWidget* widget, bool inside) {
    const auto controllers = GObjectRef<GListModel>::adopt(gtk_widget_observe_controllers(widget));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        const auto controller =
            GObjectRef<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_EVENT_CONTROLLER_MOTION(controller.get())) {
            if (inside)
                g_signal_emit_by_name(controller.get(), "enter", 1.0, 1.0);
            else
                g_signal_emit_by_name(controller.get(), "leave");
        }
    }
}

// The name of the pointer shape `widget` shows, empty for the default one.
std::string CursorName(GtkWidget* widget) {
    GdkCursor* cursor = gtk_widget_get_cursor(widget);
    const char* name = cursor ? gdk_cursor_get_name(cursor) : nullptr;
    return name ? name : "";
}

// How many times longer than on a quiet machine the host's waits are (the tests' one time scale).
int TimeScale() {
    return tavit::testing::testTimeScale();
}

// Turns the main loop, as PowerPoint idles, until `done` holds or `seconds` (times the time scale) have
// passed.
bool TurnMainLoopUntil(const std::function<bool()>& done, int seconds) {
    const gint64 deadline = g_get_monotonic_time() + gint64{seconds} * TimeScale() * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) {
        TurnMainLoop();
        g_usleep(20 * 1000);
    }
    return done();
}

// A button under `root` whose label (its own or its label child's) is `text`.
GtkWidget* FindButton(GtkWidget* root, const std::string& text) {
    return FindWidget(root, [&text](GtkWidget* widget) {
        if (!GTK_IS_BUTTON(widget))
            return false;
        if (const char* label = gtk_button_get_label(GTK_BUTTON(widget)); label && text == label)
            return true;
        GtkWidget* child = FindWidget(widget, [](GtkWidget* inner) { return GTK_IS_LABEL(inner); });
        return child && text == gtk_label_get_text(GTK_LABEL(child));
    });
}

// The alert window over `parent` (a window named "NSAlert", transient for it) that has a button `button`.
GtkWindow* FindAlert(GtkWindow* parent, const std::string& button) {
    GtkWindow* found = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        // The list keeps the window after the item's reference goes.
        const auto window = GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (std::strcmp(gtk_widget_get_name(GTK_WIDGET(window.get())), "NSAlert") == 0 &&
            gtk_window_get_transient_for(window.get()) == parent &&
            FindButton(GTK_WIDGET(window.get()), button))
            found = window.get();
    }
    return found;
}

// The texts of an alert's labels, joined by " | ".
std::string AlertTexts(GtkWindow* alert) {
    std::string texts;
    std::function<void(GtkWidget*)> collect = [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget) && !GTK_IS_BUTTON(gtk_widget_get_parent(widget)))
            texts.append(texts.empty() ? "" : " | ").append(gtk_label_get_text(GTK_LABEL(widget)));
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child))
            collect(child);
    };
    collect(GTK_WIDGET(alert));
    return texts;
}

}  // namespace powerpoint_host
