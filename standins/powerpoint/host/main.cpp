// tavit-powerpoint: the PowerPoint stand-in host. It builds an in-memory PowerPoint, exports the OLE
// Automation routines, loads the add-in library as PowerPoint loads it, and drives its exported
// functions through a short session: connect, open a deck, select a slide, insert and update placeholder
// slides, run a slide show, export the deck's text, close and disconnect. It prints what it did and what
// it found, checks that every reference and BSTR the add-in took is back, and exits non-zero when a check
// fails. With a display, PowerPoint's document, slide-show and presenter windows are GTK windows whose
// widgets carry PowerPoint's class names, so the add-in's window lookups find them; linked to an event
// (--event), the deck's slide show then gets the add-in's wall over the slide-show view, loaded from the
// service stand-in, and its control bar in the presenter window, both gone when the show ends.
//
// PowerPoint is a desktop application here too: the program lives in its bundle ("Microsoft PowerPoint.app",
// whose Info.plist names its identifier and version), registers on the session bus under its bundle
// identifier and takes the desktop's quit request (its "quit" action), which it answers by its normal way
// out: it closes its presentations and disconnects the add-in. With --update-session it goes through an
// add-in update instead of the session above: it waits for the add-in's update bar in the document window,
// presses "Update Now", answers the confirmation with "Continue" and quits when asked to (with
// --refuse-quit it refuses, and checks that the bar stays). Started again with --reopen-session, it
// connects the add-in, checks that the add-in reopened the presentation that was open and, with a display,
// that the sidebar the add-in opens for the deck's event reads the event through the host API.
//
// The host is PowerPoint's side: it links no part of the add-in, looks every export up by name, and
// declares the C records it exchanges with the add-in itself (HostRecords.h).
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/standins/powerpoint/HostRecords.h"
#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/powerpoint/PowerPointWindows.h"

namespace ppt = tavit::standins::powerpoint;

namespace {

using namespace ppt::host;

// --- The add-in library ---------------------------------------------------------------------------

// The runtime context the package passes when it loaded the default copy of the dynamic library.
constexpr int32_t kDylibDefault = 0x1001;
constexpr const char* kDeckPath = "/Users/presenter/Documents/Quarterly Review.pptx";
// The update journey's second deck, in a document window of its own.
constexpr const char* kSecondDeckPath = "/Users/presenter/Documents/Budget.pptx";
// The service event the deck is connected to when none is named (--event): the add-in opens its sidebar
// by itself for such a deck.
constexpr const char* kEventUuid = "c0ffee00-0000-4000-8000-00000000e1e7";
constexpr const char* kEventSectionUuid = "c0ffee00-0000-4000-8000-000000005ec7";
constexpr const char* kFirstLayoutTitle = "Which topic should we cover next?";
constexpr const char* kUpdatedTitle = "Which topic should we cover first?";
constexpr const char* kSecondLayoutDocument = R"({
    "interactionType": "Quiz", "slideBackgroundColor": "#1B2A41",
    "title": {"text": "Quick quiz: how many regions grew?", "fontColor": "#FFFFFF", "fontSize": 28,
              "fontBold": true},
    "footer": {"text": "Answer on your phone", "backgroundColor": "#FFFFFF", "fontColor": "#1B2A41",
               "fontSize": 14},
    "corner": {"text": "LIVE", "backgroundColor": "#E03C31", "fontColor": "#FFFFFF", "fontSize": 12}})";

// The loaded library; unloaded when this goes.
class AddinLibrary {
  public:
    explicit AddinLibrary(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~AddinLibrary() {
        if (handle_)
            ::dlclose(handle_);
    }
    AddinLibrary(const AddinLibrary&) = delete;
    AddinLibrary& operator=(const AddinLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The export, or null (with a line on stderr when it is `required`).
    template <typename Fn>
    Fn Find(const char* name, bool required = true) const {
        auto fn = reinterpret_cast<Fn>(::dlsym(handle_, name));
        if (!fn && required)
            std::fprintf(stderr, "tavit-powerpoint: the add-in does not export %s\n", name);
        return fn;
    }

  private:
    void* handle_;
};

// Every export the session calls. The package's macro code calls the four entry points; the host calls the
// natives behind the other events directly.
struct Exports {
    void (*onConnection)(IUnknown*, int32_t);
    void (*onDisconnection)();
    void (*onRibbonLoad)(IUnknown*);
    void (*onControlAction)(IUnknown*, const char*, const char*);
    void (*onPresentationOpen)(IUnknown*);
    HRESULT (*presentationIdOf)(IUnknown*, uint64_t*);
    HRESULT (*onPresentationClose)(IUnknown*, bool);
    HRESULT (*onSlideSelectionChanged)(IUnknown*, SlideSelectionResult*);
    HRESULT(*insertPlaceholderSlideV1)
    (uint64_t, const PlaceholderSlideContentV1*, const TavitSlideMetadata*, const SlideInsertionPosition*,
     char**);
    HRESULT(*insertPlaceholderSlideV2)
    (uint64_t, const PlaceholderSlideContentV2*, const TavitSlideMetadata*, const SlideInsertionPosition*,
     char**);
    HRESULT (*updatePlaceholderSlide)(uint64_t, int32_t, const TavitSlideMetadata*, uint32_t, bool);
    HRESULT (*updatePlaceholderSlideContentV1)(uint64_t, int32_t, const PlaceholderSlideContentUpdateV1*);
    // The package's macro code forwards the slide-show events to these entry points.
    void (*onSlideShowBeginEvent)(IUnknown*);
    void (*onSlideShowNextSlideEvent)(IUnknown*);
    void (*onSlideShowEndEvent)(IUnknown*);
    HRESULT (*onSlideShowBegin)(IUnknown*, SlideShowBeginResult*);
    HRESULT (*onSlideShowNextSlide)(IUnknown*, SlideShowNextSlideResult*);
    HRESULT (*onSlideShowEnd)(IUnknown*, SlideShowEndResult*);
    HRESULT (*slideShowNext)(IUnknown*);
    HRESULT (*currentSlideShowSlideId)(IUnknown*, SlideShowPositionResult*);
    HRESULT (*presentationAiModelData)(uint64_t, char**);  // optional: the deck-text export

    // False when a required export is missing.
    bool Load(const AddinLibrary& library) {
        onConnection = library.Find<decltype(onConnection)>("Bridge_OnConnection");
        onDisconnection = library.Find<decltype(onDisconnection)>("Bridge_OnDisconnection");
        onRibbonLoad = library.Find<decltype(onRibbonLoad)>("Bridge_Ribbon_OnLoad");
        onControlAction = library.Find<decltype(onControlAction)>("Bridge_Control_OnAction");
        onPresentationOpen = library.Find<decltype(onPresentationOpen)>("Bridge_OnPresentationOpen");
        // A lookup only: the id under which the add-in registered a presentation.
        presentationIdOf = library.Find<decltype(presentationIdOf)>("Bridge_Control_OnActionNative");
        onPresentationClose = library.Find<decltype(onPresentationClose)>("Bridge_OnPresentationCloseNative");
        onSlideSelectionChanged =
            library.Find<decltype(onSlideSelectionChanged)>("Bridge_OnSlideSelectionChangedNative");
        insertPlaceholderSlideV1 =
            library.Find<decltype(insertPlaceholderSlideV1)>("SidebarBridge_InsertPlaceholderSlideV1_Native");
        insertPlaceholderSlideV2 =
            library.Find<decltype(insertPlaceholderSlideV2)>("SidebarBridge_InsertPlaceholderSlideV2_Native");
        updatePlaceholderSlide =
            library.Find<decltype(updatePlaceholderSlide)>("SidebarBridge_UpdatePlaceholderSlide_Native");
        updatePlaceholderSlideContentV1 = library.Find<decltype(updatePlaceholderSlideContentV1)>(
            "SidebarBridge_UpdatePlaceholderSlideContentV1_Native");
        onSlideShowBeginEvent = library.Find<decltype(onSlideShowBeginEvent)>("Bridge_OnSlideShowBegin");
        onSlideShowNextSlideEvent =
            library.Find<decltype(onSlideShowNextSlideEvent)>("Bridge_OnSlideShowNextSlide");
        onSlideShowEndEvent = library.Find<decltype(onSlideShowEndEvent)>("Bridge_OnSlideShowEnd");
        onSlideShowBegin = library.Find<decltype(onSlideShowBegin)>("Bridge_OnSlideShowBeginNative");
        onSlideShowNextSlide =
            library.Find<decltype(onSlideShowNextSlide)>("Bridge_OnSlideShowNextSlideNative");
        onSlideShowEnd = library.Find<decltype(onSlideShowEnd)>("Bridge_OnSlideShowEndNative");
        slideShowNext = library.Find<decltype(slideShowNext)>("WallBridge_SlideShowNext_Native");
        currentSlideShowSlideId =
            library.Find<decltype(currentSlideShowSlideId)>("WallBridge_GetCurrentSlideShowSlideId_Native");
        presentationAiModelData = library.Find<decltype(presentationAiModelData)>(
            "VeVezovBridge_GetPresentationAiModelData_Native", /*required=*/false);
        return onConnection && onDisconnection && onRibbonLoad && onControlAction && onPresentationOpen &&
               presentationIdOf && onPresentationClose && onSlideSelectionChanged &&
               insertPlaceholderSlideV1 && insertPlaceholderSlideV2 && updatePlaceholderSlide &&
               updatePlaceholderSlideContentV1 && onSlideShowBeginEvent && onSlideShowNextSlideEvent &&
               onSlideShowEndEvent && onSlideShowBegin && onSlideShowNextSlide && onSlideShowEnd &&
               slideShowNext && currentSlideShowSlideId;
    }
};

// --- Helpers --------------------------------------------------------------------------------------

// Counts failed checks; prints every check.
class Checks {
  public:
    bool operator()(bool ok, const std::string& what) {
        std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        if (!ok)
            ++failures_;
        return ok;
    }
    int failures() const { return failures_; }

  private:
    int failures_ = 0;
};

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

// The picture files the placeholder slides show, in a folder of their own removed at the end.
class PictureFiles {
  public:
    PictureFiles() {
        char folder[] = "/tmp/tavit-powerpoint-XXXXXX";
        if (::mkdtemp(folder))
            folder_ = folder;
        for (const char* name : {"logo.png", "mibbo.png", "poll.png", "quiz.png", "info.png"})
            std::ofstream(folder_ / name) << "stand-in picture";
    }
    ~PictureFiles() {
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }
    PictureFiles(const PictureFiles&) = delete;
    PictureFiles& operator=(const PictureFiles&) = delete;

    std::string Path(const char* name) const { return (folder_ / name).string(); }

  private:
    std::filesystem::path folder_;
};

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
        gpointer window = g_list_model_get_item(toplevels, i);
        names.append(names.empty() ? "" : ", ").append(gtk_widget_get_name(GTK_WIDGET(window)));
        g_object_unref(window);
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
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// The colour of the pixel at (x, y) of `widget` as it draws now, as 0xRRGGBB; -1 when it draws nothing.
long PixelOf(GtkWidget* widget, int x, int y) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    if (width <= x || height <= y || !native)
        return -1;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    long color = -1;
    if (node) {
        GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, nullptr);
        std::vector<guchar> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        // Blue, green, red, alpha in memory.
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
        const std::size_t at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        color =
            (static_cast<long>(pixels[at + 2]) << 16) | (static_cast<long>(pixels[at + 1]) << 8) | pixels[at];
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return color;
}

// Tells `widget`'s pointer-motion controllers that the pointer entered it, or left it.
void MovePointer(GtkWidget* widget, bool inside) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_MOTION(controller)) {
            if (inside)
                g_signal_emit_by_name(controller, "enter", 1.0, 1.0);
            else
                g_signal_emit_by_name(controller, "leave");
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

// The name of the pointer shape `widget` shows, empty for the default one.
std::string CursorName(GtkWidget* widget) {
    GdkCursor* cursor = gtk_widget_get_cursor(widget);
    const char* name = cursor ? gdk_cursor_get_name(cursor) : nullptr;
    return name ? name : "";
}

// Turns the main loop, as PowerPoint idles, until `done` holds or `seconds` have passed.
bool TurnMainLoopUntil(const std::function<bool()>& done, int seconds) {
    const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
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
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (std::strcmp(gtk_widget_get_name(GTK_WIDGET(window)), "NSAlert") == 0 &&
            gtk_window_get_transient_for(window) == parent && FindButton(GTK_WIDGET(window), button))
            found = window;
        g_object_unref(window);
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

// Draws `widget` as it is laid out now into a PNG file.
bool SavePng(GtkWidget* widget, const std::string& path) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    if (width <= 0 || height <= 0 || !native)
        return false;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node)
        return false;
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0.f, 0.f, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &bounds);
    gsk_render_node_unref(node);
    const bool saved = texture && gdk_texture_save_to_png(texture, path.c_str());
    if (texture)
        g_object_unref(texture);
    return saved;
}

// --- PowerPoint as a desktop application -------------------------------------------------------------

// PowerPoint's application on the session bus: registered under its bundle identifier, it offers the
// desktop's quit request as its "quit" action. A quit request only marks that PowerPoint is to quit; the
// session then takes its normal way out. A host that refuses to quit keeps the action disabled.
class DesktopApplication {
  public:
    explicit DesktopApplication(bool acceptsQuit)
        : application_(g_application_new(TAVIT_PPT_BUNDLE_IDENTIFIER, G_APPLICATION_DEFAULT_FLAGS)) {
        GSimpleAction* quit = g_simple_action_new("quit", nullptr);
        g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                             std::printf("PowerPoint was asked to quit\n");
                             static_cast<DesktopApplication*>(self)->quitRequested_ = true;
                         }),
                         this);
        g_simple_action_set_enabled(quit, acceptsQuit);
        g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(quit));
        g_object_unref(quit);
        GError* error = nullptr;
        registered_ = g_application_register(application_, nullptr, &error) &&
                      !g_application_get_is_remote(application_);
        if (error) {
            std::printf("PowerPoint is not on the session bus: %s\n", error->message);
            g_error_free(error);
        }
        g_application_set_default(application_);
    }
    ~DesktopApplication() {
        g_application_set_default(nullptr);
        g_object_unref(application_);
    }
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    bool registered() const { return registered_; }
    bool quitRequested() const { return quitRequested_; }

  private:
    GApplication* application_;
    bool registered_ = false;
    bool quitRequested_ = false;
};

// --- The session ----------------------------------------------------------------------------------

// What the run expects the add-in to have sent the service stand-in by the end of its connection.
struct ServiceExpectations {
    // The stand-in's request lines (with-service names the file); empty: no stand-in to look at.
    std::string requestLog;
    bool featureFlags = false;
    // The stand-in's base URL (with-service names it); the wall page comes from there.
    std::string baseUrl;
    // The event the deck is linked to, whose wall the stand-in serves; empty: the deck is not linked.
    std::string eventUuid;
    // The event's active poll, which the show ends on when the keep-poll question is answered below.
    std::string pollUuid;
    // How the presenter answers the add-in's question whether to keep the poll active ("Yes" or "No");
    // empty: the show ends on a slide without a poll.
    std::string keepPollAnswer;
    // PowerPoint connects the add-in a second time, in the same process, after the disconnection.
    bool reconnect = false;
    // The desktop asks for a dark appearance.
    bool dark = false;
    // The session starts signed out and the presenter signs in from the sidebar.
    bool signIn = false;
    // The slide show starts with the presenter view's pictures not cached.
    bool uncachedPictures = false;
};

// The presenter view's pictures as the add-in caches them in its folder, and whether all of them are there.
std::filesystem::path PresenterPicturesCache() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / "Library" / "Group Containers" / "UBF8T346G9.Office" /
           "User Content.localized" / "Add-Ins.localized" / "TavitAddin.localized" / "presenter-view-cache";
}
bool PresenterPicturesCached() {
    std::error_code error;
    for (const char* name :
         {"qr-code.png", "check.png", "double-chevron-down.png", "double-chevron-up.png", "eye.png",
          "eye-off.png", "lock-closed.png", "lock-open.png", "reset.png", "tavit-icon.png"}) {
        if (!std::filesystem::is_regular_file(PresenterPicturesCache() / name, error))
            return false;
    }
    return true;
}

class Session {
  public:
    Session(const Exports& exports, Checks& check, bool display, ServiceExpectations service)
        : exports_(exports), check_(check), display_(display), service_(std::move(service)) {
        application_ = ppt::Make<ppt::Application>();
        ribbon_ = ppt::Make<ppt::DispatchObject>("RibbonUI");
        ForwardEvents();
    }
    ~Session() { application_->events() = {}; }

    void Connect();
    // A deck of an event (the add-in opens its sidebar for it), or a plain one.
    void OpenDeck(bool ofEvent = true);
    void AwaitSidebar();
    void PressRibbonButton();
    void SelectSlide();
    void InsertFirstLayoutSlide();
    void InsertSecondLayoutSlide();
    void UpdateFirstLayoutSlide();
    void RunSlideShow();
    void ExportDeckText();
    void Report();
    void CloseDeck();
    void Disconnect();
    void Reconnect();
    void SignInOnDevice();
    void CheckEventScopedToken();

    // The update journey.
    // A second deck in a second document window.
    void OpenSecondDeck();
    void AwaitUpdateBar(const std::string& screenshot);
    void PressUpdateNow();
    void AnswerConfirmation();
    void AwaitQuitRequest(const DesktopApplication& application);
    void AwaitPreparationFailed();
    // After a restart: PowerPoint shows its document window again and the add-in reopens the deck.
    void ShowDocumentWindow();
    void AwaitReopenedDeck();

  private:
    void ForwardEvents();
    // The widget of the document window's sidebar pane, or null when it shows none.
    GtkWidget* SidebarPane() const;
    void AwaitServiceRequests();
    void OnSlideShowBegin(ppt::SlideShowWindow& window);
    void OnSlideShowNextSlide(ppt::SlideShowWindow& window);
    void OnSlideShowEnd(ppt::Presentation& presentation);
    const std::string& DeckEvent() const;
    void CheckSidebarAppearanceAndFooter(GtkWidget* pane);
    void CheckWallAndControlBar();
    void CheckWallFilePanels(GtkWidget* page);
    void CheckWallAndControlBarRemoved();
    void AnswerKeepPollQuestion();
    void CheckKeepPollQuestion();
    ppt::Slide* SlideWithId(const std::string& slideId) const;

    const Exports& exports_;
    Checks& check_;
    const bool display_;
    const ServiceExpectations service_;
    ppt::StandInWindow documentWindow_;
    ppt::Presentation* secondDeck_ = nullptr;
    ppt::StandInWindow secondDocumentWindow_;
    ppt::StandInWindow showWindow_;
    ppt::StandInWindow presenterWindow_;
    PictureFiles pictures_;
    ppt::Ref<ppt::Application> application_;
    ppt::Ref<ppt::DispatchObject> ribbon_;
    ppt::Presentation* deck_ = nullptr;
    uint64_t deckId_ = 0;
    std::string firstLayoutSlideId_;
    std::string secondLayoutSlideId_;
    std::vector<int32_t> slidesShown_;  // SlideIDs the next-slide event reported, in order
    uint64_t showBeginDeckId_ = 0;
    uint64_t showEndDeckId_ = 0;
    struct KeepPollQuestion {
        std::string answer;
        std::string title;
        std::string parent;
        bool pressed = false;
        guint source = 0;
    } keepPoll_;
};

// PowerPoint tells the add-in of opened presentations and slide-show changes through its events.
void Session::ForwardEvents() {
    ppt::ApplicationEvents& events = application_->events();
    // The add-in package's macro hands the event to the library's entry point, which registers the
    // presentation and has the add-in open its sidebar when the presentation belongs to an event.
    events.presentationOpen = [this](ppt::Presentation& presentation) {
        exports_.onPresentationOpen(presentation.unknown());
        std::printf("Bridge_OnPresentationOpen(presentation)\n");
        const HRESULT hr = exports_.presentationIdOf(presentation.unknown(), &deckId_);
        check_(hr == S_OK && deckId_ != 0, "the add-in registered the opened deck");
    };
    events.slideShowBegin = [this](ppt::SlideShowWindow& window) { OnSlideShowBegin(window); };
    events.slideShowNextSlide = [this](ppt::SlideShowWindow& window) { OnSlideShowNextSlide(window); };
    events.slideShowEnd = [this](ppt::Presentation& presentation) { OnSlideShowEnd(presentation); };
}

void Session::Connect() {
    std::printf("\n== Connect\n");
    exports_.onConnection(application_->unknown(), kDylibDefault);
    std::printf("Bridge_OnConnection(application, 0x%x)\n", kDylibDefault);
    TurnMainLoop();
    check_(application_->RefCount() == 2, "the add-in wrapped the application and holds one reference on it");
    AwaitServiceRequests();

    exports_.onRibbonLoad(ribbon_->unknown());
    std::printf("Bridge_Ribbon_OnLoad(ribbon)\n");
    check_(ribbon_->RefCount() == 2, "the add-in holds one reference on the ribbon");
}

// The stand-in's request lines that contain `what`.
std::vector<std::string> RequestLines(const std::string& requestLog, const std::string& what) {
    std::vector<std::string> found;
    std::ifstream in(requestLog);
    for (std::string line; std::getline(in, line);) {
        if (line.find(what) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// The connection's traffic happens in the add-in's tasks after the entry point returned: the host turns its
// main loop (as PowerPoint idles after start) until the stand-in has seen it all, or gives up after a while.
void Session::AwaitServiceRequests() {
    if (service_.requestLog.empty())
        return;
    const std::vector<std::pair<std::string, std::string>> expected = [this] {
        std::vector<std::pair<std::string, std::string>> list{
            {"/telemetry ", "the load event reached the stand-in's telemetry route"},
            {"POST /log/v1 ", "a log batch reached the stand-in's log route"}};
        if (service_.featureFlags)
            list.emplace_back("/feature-flags/user/", "the signed-in user's feature flags were fetched");
        return list;
    }();
    const auto allSeen = [&] {
        for (const auto& [what, description] : expected) {
            if (RequestLines(service_.requestLog, what).empty())
                return false;
        }
        return true;
    };
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!allSeen() && g_get_monotonic_time() < deadline) {
        TurnMainLoop();
        g_usleep(20 * 1000);
    }
    std::printf("The service stand-in received:\n");
    for (const auto& [what, description] : expected) {
        const std::vector<std::string> lines = RequestLines(service_.requestLog, what);
        if (!lines.empty())
            std::printf("  %s\n", lines.front().c_str());
        check_(!lines.empty(), description);
    }
}

// The end pane of the document window's split view, where the add-in puts its sidebar.
GtkWidget* Session::SidebarPane() const {
    if (!documentWindow_)
        return nullptr;
    GtkWidget* split = FindNamed(GTK_WIDGET(documentWindow_.get()), "NSSplitView");
    return split && GTK_IS_PANED(split) ? gtk_paned_get_end_child(GTK_PANED(split)) : nullptr;
}

// The add-in opened the deck's sidebar by itself: its page loads from the service stand-in and calls the
// host API, which reads and writes the deck through the add-in.
void Session::AwaitSidebar() {
    std::printf("\n== The sidebar opens by itself for a deck of an event\n");
    const gint64 deadline = g_get_monotonic_time() + 90 * G_USEC_PER_SEC;
    while (!deck_->tags().Get("TAVIT_SIDEBAR_PAGE") && g_get_monotonic_time() < deadline) {
        TurnMainLoop();
        g_usleep(10 * 1000);
    }
    GtkWidget* pane = SidebarPane();
    check_(pane && FindNamed(pane, "SidebarView") && FindNamed(pane, "WebKitWebView"),
           "the sidebar is a pane of the document window's split view");
    int width = 0;
    if (pane)
        gtk_widget_get_size_request(pane, &width, nullptr);
    check_(width == 320, "the sidebar pane is at least 320 points wide");
    const std::optional<std::string> written = deck_->tags().Get("TAVIT_SIDEBAR_PAGE");
    std::printf("  the page wrote TAVIT_SIDEBAR_PAGE=%s\n", written.value_or("(nothing)").c_str());
    CheckSidebarAppearanceAndFooter(pane);
    check_(
        written == DeckEvent(),
        "the sidebar page loaded from the service stand-in and read the deck's event through the host API");
    if (!service_.requestLog.empty())
        check_(!RequestLines(service_.requestLog, "GET / ").empty(), "the stand-in served the sidebar page");
}

// The sidebar is drawn in the desktop's appearance (grey 31 when dark, grey 250 when light), and its footer
// shows the pointing hand while the pointer is over it.
void Session::CheckSidebarAppearanceAndFooter(GtkWidget* pane) {
    GtkWidget* sidebar = pane ? FindNamed(pane, "SidebarView") : nullptr;
    GtkWidget* footer = pane ? FindNamed(pane, "footer") : nullptr;
    if (!sidebar || !footer) {
        check_(false, "the sidebar shows its footer");
        return;
    }
    const long background = PixelOf(sidebar, 2, 2);
    std::printf("  sidebar background #%06lX\n", background);
    check_(
        background == (service_.dark ? 0x1F1F1F : 0xFAFAFA),
        service_.dark ? "the sidebar follows the dark appearance" : "the sidebar has the light appearance");
    GtkWidget* window = GTK_WIDGET(documentWindow_.get());
    MovePointer(footer, true);
    const std::string over = CursorName(window);
    MovePointer(footer, false);
    const std::string away = CursorName(window);
    std::printf("  pointer over the footer: \"%s\", away: \"%s\"\n", over.c_str(), away.c_str());
    check_(over == "pointer" && away.empty(),
           "the footer shows the pointing hand while the pointer is over it");
}

void Session::PressRibbonButton() {
    std::printf("\n== Press the add-in's ribbon button\n");
    exports_.onControlAction(deck_->unknown(), "TavitSidebarButton", nullptr);
    std::printf("Bridge_Control_OnAction(deck, \"TavitSidebarButton\")\n");
    TurnMainLoop();
    check_(deck_->RefCount() == 2, "the action kept no reference of its own");
    if (display_)
        check_(SidebarPane() == nullptr, "the button hid the open sidebar");
}

void Session::OpenDeck(bool ofEvent) {
    std::printf("\n== Open %s\n", kDeckPath);
    std::optional<std::string> event;
    if (ofEvent)
        event = DeckEvent();
    application_->RegisterFile(kDeckPath, [event](ppt::Presentation& presentation) {
        const char* titles[] = {"Quarterly Review", "Revenue by region", "Next steps"};
        for (const char* title : titles) {
            ppt::Ref<ppt::Slide> slide = presentation.slides().Append();
            slide->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, title);
        }
        if (event) {
            presentation.tags().Set("TAVIT_EVENT_UUID", *event);
            presentation.tags().Set("TAVIT_EVENT_SECTION_UUID", kEventSectionUuid);
        }
    });
    if (deck_ == nullptr)
        ShowDocumentWindow();
    deck_ = application_->Open(kDeckPath);
    if (!check_(deck_ != nullptr, "PowerPoint opened the deck"))
        return;
    std::printf("  %zu slides, registered as presentation %llu\n", deck_->slides().items().size(),
                static_cast<unsigned long long>(deckId_));
    check_(deck_->RefCount() == 2, "the add-in holds one reference on the deck");
}

void Session::ShowDocumentWindow() {
    if (!display_)
        return;
    // Titled with the document's display name, as the system titles document windows; the caption the
    // object model reports names the slide-show window while a show runs.
    documentWindow_ = ppt::MakeDocumentWindow(std::filesystem::path(kDeckPath).stem().string());
    gtk_window_present(documentWindow_.get());
    // The presentation opens in the key window: wait for the focus to arrive.
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!gtk_window_is_active(documentWindow_.get()) && g_get_monotonic_time() < deadline) {
        TurnMainLoop();
        g_usleep(10 * 1000);
    }
}

// The add-in's update check finds the update the service stand-in offers, stages it and shows its bar in
// the document window, right under the ribbon (the stack view's second view).
void Session::OpenSecondDeck() {
    std::printf("\n== Open %s in a second document window\n", kSecondDeckPath);
    application_->RegisterFile(kSecondDeckPath, [](ppt::Presentation& presentation) {
        presentation.slides().Append()->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, "Budget");
    });
    if (display_) {
        secondDocumentWindow_ =
            ppt::MakeDocumentWindow(std::filesystem::path(kSecondDeckPath).stem().string());
        gtk_window_present(secondDocumentWindow_.get());
        TurnMainLoop();
    }
    // The first deck stays the one the session follows.
    const uint64_t firstDeckId = deckId_;
    secondDeck_ = application_->Open(kSecondDeckPath);
    deckId_ = firstDeckId;
    check_(secondDeck_ != nullptr, "PowerPoint opened the second deck");
}

void Session::AwaitUpdateBar(const std::string& screenshot) {
    std::printf("\n== The add-in offers its update in the document window\n");
    if (!check_(display_, "PowerPoint shows its document window"))
        return;
    GtkWidget* content = gtk_window_get_child(documentWindow_.get());
    GtkWidget* bar = nullptr;
    const bool shown = TurnMainLoopUntil(
        [&] { return (bar = FindNamed(content, "TavitAddin_MessageBar_UpdateAvailable")) != nullptr; }, 120);
    if (!check_(shown, "the update bar is in the document window"))
        return;
    GtkWidget* first = gtk_widget_get_first_child(content);
    check_(gtk_widget_get_parent(bar) == content && gtk_widget_get_next_sibling(first) == bar,
           "the bar is the stack view's second view, under the ribbon");
    check_(FindButton(bar, "Update Now") && FindButton(bar, "Later"),
           "the bar offers \"Update Now\" and \"Later\"");
    if (secondDocumentWindow_) {
        GtkWidget* second = gtk_window_get_child(secondDocumentWindow_.get());
        GtkWidget* secondBar = nullptr;
        TurnMainLoopUntil(
            [&] {
                return (secondBar = FindNamed(second, "TavitAddin_MessageBar_UpdateAvailable")) != nullptr;
            },
            30);
        check_(secondBar && gtk_widget_get_next_sibling(gtk_widget_get_first_child(second)) == secondBar &&
                   FindButton(secondBar, "Update Now"),
               "the second document window shows the update bar too, under its ribbon");
    }
    // Drawn before it is saved.
    TurnMainLoopUntil([&] { return gtk_widget_get_height(bar) > 0; }, 10);
    const gint64 settle = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    TurnMainLoopUntil([&] { return g_get_monotonic_time() >= settle; }, 2);
    std::printf("  the bar is %d points high\n", gtk_widget_get_height(bar));
    if (!screenshot.empty()) {
        const bool saved = SavePng(GTK_WIDGET(documentWindow_.get()), screenshot);
        check_(saved, "the document window with the bar was saved to " + screenshot);
    }
}

void Session::PressUpdateNow() {
    std::printf("\n== Press \"Update Now\"\n");
    GtkWidget* bar = documentWindow_ ? FindNamed(GTK_WIDGET(documentWindow_.get()),
                                                 "TavitAddin_MessageBar_UpdateAvailable")
                                     : nullptr;
    GtkWidget* button = bar ? FindButton(bar, "Update Now") : nullptr;
    if (!check_(button != nullptr, "the bar's \"Update Now\" button is there"))
        return;
    // The press, as a person's click, makes its window the key window (the second deck's came up last).
    gtk_window_present(documentWindow_.get());
    TurnMainLoopUntil([&] { return gtk_window_is_active(documentWindow_.get()) != FALSE; }, 5);
    g_signal_emit_by_name(button, "clicked");
}

// The add-in asks, in a sheet over the document window, whether PowerPoint may quit for the update.
void Session::AnswerConfirmation() {
    GtkWindow* alert = nullptr;
    const bool asked =
        documentWindow_ &&
        TurnMainLoopUntil([&] { return (alert = FindAlert(documentWindow_.get(), "Continue")); }, 30);
    if (!check_(asked, "a sheet over the document window asks to confirm the restart"))
        return;
    std::printf("  the sheet says: %s\n", AlertTexts(alert).c_str());
    check_(AlertTexts(alert) ==
               "Close This App to Update | Click Continue to quit \"Microsoft PowerPoint\", install the "
               "downloaded "
               "Tavit update, and reopen your presentations.",
           "the sheet names PowerPoint by its bundle's name");
    check_(FindButton(GTK_WIDGET(alert), "Cancel") != nullptr, "the sheet offers \"Cancel\" too");
    std::printf("  Continue\n");
    g_signal_emit_by_name(FindButton(GTK_WIDGET(alert), "Continue"), "clicked");
}

void Session::AwaitQuitRequest(const DesktopApplication& application) {
    const bool asked = TurnMainLoopUntil([&] { return application.quitRequested(); }, 30);
    check_(asked, "the add-in asked PowerPoint to quit, as the desktop asks an application");
}

// A PowerPoint that refuses to quit keeps running: the add-in says so in a sheet and its bar stays.
void Session::AwaitPreparationFailed() {
    GtkWindow* alert = nullptr;
    const bool shown =
        TurnMainLoopUntil([&] { return (alert = FindAlert(documentWindow_.get(), "OK")); }, 30);
    if (!check_(shown, "a sheet says the update could not be prepared"))
        return;
    std::printf("  the sheet says: %s\n", AlertTexts(alert).c_str());
    check_(
        AlertTexts(alert) ==
            "Unable to Prepare the Tavit Update | PowerPoint will remain open. Try the update again later.",
        "the sheet says PowerPoint stays open");
    g_signal_emit_by_name(FindButton(GTK_WIDGET(alert), "OK"), "clicked");
    TurnMainLoop();
    check_(FindNamed(GTK_WIDGET(documentWindow_.get()), "TavitAddin_MessageBar_UpdateAvailable") != nullptr,
           "the update bar stays in the document window");
    check_(deck_ != nullptr && application_->presentations().items().size() == (secondDeck_ ? 2u : 1u),
           "the decks are still open");
}

void Session::AwaitReopenedDeck() {
    std::printf("\n== The add-in reopens the presentation that was open before the restart\n");
    // The deck on disk belongs to an event, so that the relaunched add-in opens its sidebar for it.
    const std::string event = DeckEvent();
    application_->RegisterFile(kDeckPath, [event](ppt::Presentation& presentation) {
        for (const char* title : {"Quarterly Review", "Revenue by region", "Next steps"})
            presentation.slides().Append()->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, title);
        presentation.tags().Set("TAVIT_EVENT_UUID", event);
        presentation.tags().Set("TAVIT_EVENT_SECTION_UUID", kEventSectionUuid);
    });
    application_->RegisterFile(kSecondDeckPath, [](ppt::Presentation& presentation) {
        presentation.slides().Append()->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, "Budget");
    });
    const bool reopened = TurnMainLoopUntil(
        [&] {
            return application_->presentations().Find(kDeckPath) != nullptr &&
                   application_->presentations().Find(kSecondDeckPath) != nullptr;
        },
        60);
    secondDeck_ = application_->presentations().Find(kSecondDeckPath);
    if (check_(reopened, "the add-in reopened " + std::string(kDeckPath) + " and " + kSecondDeckPath)) {
        deck_ = application_->presentations().Find(kDeckPath);
        std::printf("  PowerPoint reopened %s\n", kDeckPath);
    }
}

void Session::SelectSlide() {
    std::printf("\n== Select slide 2\n");
    ppt::Ref<ppt::Slide> second = deck_->slides().items().at(1);
    deck_->windows().items().at(0)->view().GotoSlide(2);
    auto selection = ppt::Make<ppt::SlideRange>(std::vector<ppt::Ref<ppt::Slide>>{second});
    SlideSelectionResult result{};
    const HRESULT hr = exports_.onSlideSelectionChanged(selection->unknown(), &result);
    PrintCall("Bridge_OnSlideSelectionChangedNative", hr);
    const std::string metadata = TakeText(result.metadata);
    std::printf("  presentation %llu, slide %d, metadata \"%s\"\n",
                static_cast<unsigned long long>(result.presentationId), result.slideId, metadata.c_str());
    check_(hr == S_OK && result.presentationId == deckId_ && result.slideId == second->slideId(),
           "the selection names the deck and the selected slide");
}

void Session::InsertFirstLayoutSlide() {
    std::printf("\n== Insert a first-layout placeholder slide after the current slide\n");
    const std::string logo = pictures_.Path("logo.png");
    const std::string mibbo = pictures_.Path("mibbo.png");
    const std::string image = pictures_.Path("poll.png");
    const PlaceholderSlideContentV1 content{kFirstLayoutTitle,
                                            static_cast<int32_t>(std::strlen(kFirstLayoutTitle)),
                                            "MultipleChoice",
                                            image.c_str(),
                                            "Vote at tavit.example with code 4711",
                                            false,
                                            0,
                                            logo.c_str(),
                                            "Open the Tavit app to take part",
                                            mibbo.c_str()};
    const TavitSlideMetadata metadata{"TavitPoll", "poll-7f3a", "question-19c2", "false", nullptr};
    const SlideInsertionPosition position{""};
    char* slideId = nullptr;
    const HRESULT hr = exports_.insertPlaceholderSlideV1(deckId_, &content, &metadata, &position, &slideId);
    PrintCall("SidebarBridge_InsertPlaceholderSlideV1_Native", hr);
    firstLayoutSlideId_ = TakeText(slideId);
    ppt::Slide* slide = SlideWithId(firstLayoutSlideId_);
    std::printf("  new slide %s at index %d\n", firstLayoutSlideId_.c_str(), slide ? slide->SlideIndex() : 0);
    check_(hr == S_OK && slide && slide->SlideIndex() == 3, "the slide went in after the current slide (2)");
    check_(slide && slide->shapes().items().size() == 6,
           "logo, interaction image, title, reminder, mascot and footer were drawn");
    check_(slide && slide->tags().Get("TAVIT_POLL_UUID") == "poll-7f3a", "the slide carries its poll tag");
}

void Session::InsertSecondLayoutSlide() {
    std::printf("\n== Insert a second-layout placeholder slide after slide %s\n",
                firstLayoutSlideId_.c_str());
    const std::string logo = pictures_.Path("logo.png");
    const std::string icon = pictures_.Path("info.png");
    const std::string image = pictures_.Path("quiz.png");
    const PlaceholderSlideContentV2 content{image.c_str(), true,         3,
                                            icon.c_str(),  logo.c_str(), kSecondLayoutDocument};
    const TavitSlideMetadata metadata{"TavitPoll", "quiz-0b44", "question-5d10", "true", "[0,1,2]"};
    const SlideInsertionPosition position{firstLayoutSlideId_.c_str()};
    char* slideId = nullptr;
    const HRESULT hr = exports_.insertPlaceholderSlideV2(deckId_, &content, &metadata, &position, &slideId);
    PrintCall("SidebarBridge_InsertPlaceholderSlideV2_Native", hr);
    secondLayoutSlideId_ = TakeText(slideId);
    ppt::Slide* slide = SlideWithId(secondLayoutSlideId_);
    std::printf("  new slide %s at index %d\n", secondLayoutSlideId_.c_str(),
                slide ? slide->SlideIndex() : 0);
    check_(hr == S_OK && slide && slide->SlideIndex() == 4,
           "the slide went in after the first placeholder slide");
    check_(slide && slide->shapes().items().size() == 6,
           "interaction image, title, footer, info icon, corner and logo were drawn");
    check_(slide && slide->timeLine().mainSequence().items().size() == 2,
           "three timeline steps became two click animations");
}

void Session::UpdateFirstLayoutSlide() {
    std::printf("\n== Update the first-layout slide: title, picture and tags\n");
    const int32_t slideId = std::atoi(firstLayoutSlideId_.c_str());
    const std::string image = pictures_.Path("quiz.png");
    const PlaceholderSlideContentUpdateV1 update{
        kUpdatedTitle, static_cast<int32_t>(std::strlen(kUpdatedTitle)), "Quiz", image.c_str()};
    HRESULT hr = exports_.updatePlaceholderSlideContentV1(deckId_, slideId, &update);
    PrintCall("SidebarBridge_UpdatePlaceholderSlideContentV1_Native", hr);
    ppt::Slide* slide = SlideWithId(firstLayoutSlideId_);
    std::string title;
    std::string interactionType;
    for (const auto& shape : slide ? slide->shapes().items() : std::vector<ppt::Ref<ppt::Shape>>{}) {
        if (ElementTag(*shape) == "title")
            title = shape->text();
        if (ElementTag(*shape) == "interaction_image")
            interactionType = shape->tags().Get("INTERACTION_TYPE").value_or("");
    }
    check_(hr == S_OK && title == kUpdatedTitle, "the title shows the new text");
    check_(interactionType == "Quiz", "the interaction picture was replaced");

    const TavitSlideMetadata metadata{"TavitPoll", nullptr, nullptr, "true", "[0,1]"};
    hr = exports_.updatePlaceholderSlide(deckId_, slideId, &metadata, 2, true);
    PrintCall("SidebarBridge_UpdatePlaceholderSlide_Native", hr);
    check_(hr == S_OK && slide && slide->tags().Get("TAVIT_TYPE") == "TavitPoll" &&
               slide->timeLine().mainSequence().items().size() == 1,
           "the slide tags changed and two timeline steps became one animation");
}

void Session::OnSlideShowBegin(ppt::SlideShowWindow& window) {
    SlideShowBeginResult result{};
    const HRESULT hr = exports_.onSlideShowBegin(window.unknown(), &result);
    PrintCall("Bridge_OnSlideShowBeginNative", hr);
    const std::string fullName = TakeText(result.presentationFullName);
    const std::string caption = TakeText(result.windowCaption);
    std::printf("  show of \"%s\" from window \"%s\", %.0f x %.0f points, %s\n", fullName.c_str(),
                caption.c_str(), result.slideWidth, result.slideHeight,
                result.isFullScreen ? "full screen" : "in a window");
    showBeginDeckId_ = hr == S_OK ? result.presentationId : 0;
    exports_.onSlideShowBeginEvent(window.unknown());
    std::printf("Bridge_OnSlideShowBegin(window)\n");
}

void Session::OnSlideShowNextSlide(ppt::SlideShowWindow& window) {
    SlideShowNextSlideResult result{};
    const HRESULT hr = exports_.onSlideShowNextSlide(window.unknown(), &result);
    PrintCall("Bridge_OnSlideShowNextSlideNative", hr);
    std::free(result.presentationFullName);
    std::printf("  position %d: slide %d at index %d (last viewed index %d)\n", result.currentShowPosition,
                result.slideId, result.slideIndex, result.lastSlideViewedIndex);
    if (hr == S_OK)
        slidesShown_.push_back(result.slideId);
    exports_.onSlideShowNextSlideEvent(window.unknown());
}

void Session::OnSlideShowEnd(ppt::Presentation& presentation) {
    SlideShowEndResult result{};
    const HRESULT hr = exports_.onSlideShowEnd(presentation.unknown(), &result);
    PrintCall("Bridge_OnSlideShowEndNative", hr);
    std::free(result.presentationFullName);
    showEndDeckId_ = hr == S_OK ? result.presentationId : 0;
    exports_.onSlideShowEndEvent(presentation.unknown());
    std::printf("Bridge_OnSlideShowEnd(deck)\n");
}

void Session::RunSlideShow() {
    std::printf("\n== Slide show from slide 2, two slides on\n");
    ppt::Slide& start = *deck_->slides().items().at(1);
    if (display_) {
        const std::string deckName = std::filesystem::path(kDeckPath).filename().string();
        // PowerPoint titles the show's window with the caption it reports for the active window.
        showWindow_ = ppt::MakeSlideShowWindow(deck_->windows().items().at(0)->caption());
        presenterWindow_ = ppt::MakePresenterWindow("PowerPoint Presenter View - " + deckName);
        gtk_window_present(showWindow_.get());
        gtk_window_present(presenterWindow_.get());
        TurnMainLoop();
        std::printf("  windows: %s\n", GtkWindowNames().c_str());
        check_(GtkWindowNames() == "CUIDocumentShellWindow, PPTShowWindow, PPFloatingWindow",
               "the document, slide-show and presenter windows are on screen");
    }
    const bool askKeepPoll = display_ && !service_.keepPollAnswer.empty() && !service_.pollUuid.empty();
    if (askKeepPoll) {
        // The show ends on the second-layout slide: it shows the event's poll.
        if (ppt::Slide* last = SlideWithId(secondLayoutSlideId_))
            last->tags().Set("TAVIT_POLL_UUID", service_.pollUuid);
    }
    if (display_ && service_.uncachedPictures) {
        // The pictures the connection cached are taken away once it has cached them all: the show starts
        // with none.
        TurnMainLoopUntil([] { return PresenterPicturesCached(); }, 60);
        std::error_code error;
        std::filesystem::remove_all(PresenterPicturesCache(), error);
        check_(!std::filesystem::exists(PresenterPicturesCache(), error),
               "the presenter pictures are not cached");
    }
    ppt::Ref<ppt::SlideShowWindow> show = application_->StartSlideShow(*deck_, start);
    check_(showBeginDeckId_ == deckId_, "the show's begin names the deck");
    for (int step = 0; step < 2; ++step) {
        const HRESULT hr = exports_.slideShowNext(show->unknown());
        PrintCall("WallBridge_SlideShowNext_Native", hr);
        check_(hr == S_OK, "the show moved on");
    }
    SlideShowPositionResult position{};
    const HRESULT hr = exports_.currentSlideShowSlideId(show->unknown(), &position);
    PrintCall("WallBridge_GetCurrentSlideShowSlideId_Native", hr);
    std::printf("  position %d, slide %d\n", position.currentShowPosition, position.slideId);
    check_(hr == S_OK && std::to_string(position.slideId) == secondLayoutSlideId_,
           "the show stands on the second-layout slide");
    const std::vector<int32_t> expected{start.slideId(), std::atoi(firstLayoutSlideId_.c_str()),
                                        std::atoi(secondLayoutSlideId_.c_str())};
    check_(slidesShown_ == expected, "every slide change was reported, in order");
    CheckWallAndControlBar();
    if (askKeepPoll)
        AnswerKeepPollQuestion();
    application_->EndSlideShow(show.get());
    CheckWallAndControlBarRemoved();
    showWindow_ = ppt::StandInWindow();
    presenterWindow_ = ppt::StandInWindow();
    check_(showEndDeckId_ == deckId_, "the show's end names the deck");
    if (askKeepPoll)
        CheckKeepPollQuestion();
}

// The question comes in a modal alert while the add-in's task waits for it: the presenter's answer is a
// timer of the main loop, which turns inside the alert's own loop.
void Session::AnswerKeepPollQuestion() {
    keepPoll_.answer = service_.keepPollAnswer;
    keepPoll_.source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* question = static_cast<KeepPollQuestion*>(data);
            GListModel* toplevels = gtk_window_get_toplevels();
            GtkWidget* alert = nullptr;
            for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !alert; ++i) {
                auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
                if (std::strcmp(gtk_widget_get_name(window), "NSAlert") == 0 &&
                    gtk_widget_get_visible(window))
                    alert = window;
                g_object_unref(window);
            }
            if (!alert)
                return G_SOURCE_CONTINUE;
            question->title =
                gtk_window_get_title(GTK_WINDOW(alert)) ? gtk_window_get_title(GTK_WINDOW(alert)) : "";
            GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(alert));
            question->parent = parent ? gtk_widget_get_name(GTK_WIDGET(parent)) : "none";
            GtkWidget* button = FindWidget(alert, [&](GtkWidget* widget) {
                return GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) &&
                       question->answer == gtk_button_get_label(GTK_BUTTON(widget));
            });
            if (button)
                g_signal_emit_by_name(button, "clicked");
            question->pressed = button != nullptr;
            question->source = 0;
            return G_SOURCE_REMOVE;
        },
        &keepPoll_);
}

void Session::CheckKeepPollQuestion() {
    std::printf("\n== The show ended on the event's active poll: the presenter answers \"%s\"\n",
                keepPoll_.answer.c_str());
    const std::string deactivation =
        "PUT /us1/api/development/events/" + service_.eventUuid + "/polls-v2/" + service_.pollUuid;
    const bool deactivate = keepPoll_.answer == "No";
    TurnMainLoopUntil([&] { return keepPoll_.pressed; }, 30);
    if (keepPoll_.source != 0) {
        g_source_remove(keepPoll_.source);
        keepPoll_.source = 0;
    }
    std::printf("  alert \"%s\" over %s\n", keepPoll_.title.c_str(), keepPoll_.parent.c_str());
    check_(keepPoll_.pressed && keepPoll_.title == "Keep the poll active?",
           "the add-in asked whether to keep the poll active");
    check_(keepPoll_.parent == "CUIDocumentShellWindow", "the question came over the document window");
    // "Yes" sends nothing: the stand-in is given a few seconds to show that no deactivation came.
    TurnMainLoopUntil([&] { return !RequestLines(service_.requestLog, deactivation).empty(); },
                      deactivate ? 30 : 3);
    const bool deactivated = !RequestLines(service_.requestLog, deactivation).empty();
    check_(deactivated == deactivate,
           deactivate ? "\"No\" deactivated the poll" : "\"Yes\" kept the poll active");
}

// The event the deck is linked to, as the sidebar stores it when the presenter picks one.
const std::string& Session::DeckEvent() const {
    static const std::string fallback = kEventUuid;
    return service_.eventUuid.empty() ? fallback : service_.eventUuid;
}

// The add-in laid its wall over the slide-show view, topmost, with the event's page from the stand-in, and
// put its control bar into the presenter window.
void Session::CheckWallAndControlBar() {
    if (!display_ || service_.eventUuid.empty()) {
        std::printf("  wall checks skipped: %s\n",
                    display_ ? "the deck is not linked to an event" : "no display");
        return;
    }
    GtkWidget* slideShowView = FindNamed(GTK_WIDGET(showWindow_.get()), "PPTSlideShowView");
    const std::string wallUrl = service_.baseUrl + "/event/" + service_.eventUuid + "?";
    GtkWidget* wall = nullptr;
    GtkWidget* page = nullptr;
    const bool loaded = TurnMainLoopUntil(
        [&] {
            wall = slideShowView ? gtk_widget_get_last_child(slideShowView) : nullptr;
            page = wall ? FindWebView(wall) : nullptr;
            return page && TextProperty(page, "uri").rfind(wallUrl, 0) == 0 &&
                   TextProperty(page, "title") == "Tavit wall stand-in";
        },
        60);
    std::printf("  slide-show view's topmost view: %s\n", wall ? gtk_widget_get_name(wall) : "none");
    if (page)
        std::printf("  wall page: \"%s\" from %.100s\n", TextProperty(page, "title").c_str(),
                    TextProperty(page, "uri").c_str());
    check_(page != nullptr, "the wall's web view is in the topmost view over the slide-show view");
    check_(loaded,
           "the wall loaded the event's page from the service stand-in, and its host API call was answered");
    check_(!RequestLines(service_.requestLog, "GET /event/" + service_.eventUuid).empty(),
           "the stand-in served the wall page");
    if (page && loaded)
        CheckWallFilePanels(page);

    GtkWidget* bar = nullptr;
    bool cachedWhenLaidOut = false;
    TurnMainLoopUntil(
        [&] {
            bar = FindNamed(GTK_WIDGET(presenterWindow_.get()), "ControlBarHostingView");
            cachedWhenLaidOut = bar != nullptr && PresenterPicturesCached();
            return bar != nullptr;
        },
        30);
    check_(bar != nullptr, "the control bar is in the presenter window");
    if (service_.uncachedPictures)
        check_(cachedWhenLaidOut,
               "the presenter pictures were cached again before the control bar was laid out");
}

// The file panels open now, by the type name of the toolkit's chooser window.
std::vector<GtkWindow*> FilePanels() {
    std::vector<GtkWindow*> panels;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (std::strstr(G_OBJECT_TYPE_NAME(window), "FileChooser") &&
            gtk_widget_get_visible(GTK_WIDGET(window)))
            panels.push_back(window);
        g_object_unref(window);
    }
    return panels;
}

// The wall page's download link and file input, used as a person would: each asks the add-in for a file
// panel over the show, which the presenter closes. Neither may take PowerPoint down. The page is scripted
// through the web engine the add-in loaded (the host does not link it).
void Session::CheckWallFilePanels(GtkWidget* page) {
    void* engine = ::dlopen("libwebkitgtk-6.0.so.4", RTLD_NOW | RTLD_NOLOAD);
    using Evaluate = void (*)(GtkWidget*, const char*, gssize, const char*, const char*, GCancellable*,
                              GAsyncReadyCallback, gpointer);
    auto evaluate =
        engine ? reinterpret_cast<Evaluate>(::dlsym(engine, "webkit_web_view_evaluate_javascript")) : nullptr;
    if (!evaluate) {
        std::printf("  file-panel checks skipped: the web engine is not loaded\n");
        if (engine)
            ::dlclose(engine);
        return;
    }
    struct Step {
        const char* script;
        const char* what;
    };
    for (const Step& step :
         {Step{"document.getElementById('export').click()",
               "the wall's download link opened a save panel, and closing it harmed nothing"},
          Step{"document.getElementById('picture').click()",
               "the wall's file input opened an open panel, and closing it harmed nothing"}}) {
        evaluate(page, step.script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        std::vector<GtkWindow*> panels;
        TurnMainLoopUntil([&] { return !(panels = FilePanels()).empty(); }, 15);
        // Kept above the full-screen slide-show window that shows the wall, never behind it.
        bool aboveShow = !panels.empty();
        for (GtkWindow* panel : panels) {
            aboveShow = aboveShow && gtk_window_get_transient_for(panel) == showWindow_.get() &&
                        GTK_WINDOW(gtk_widget_get_root(page)) == showWindow_.get();
            gtk_window_close(panel);
        }
        TurnMainLoopUntil([] { return FilePanels().empty(); }, 5);
        check_(!panels.empty() && TextProperty(page, "title") == "Tavit wall stand-in", step.what);
        check_(aboveShow, "the panel is transient for the slide-show window");
    }
    ::dlclose(engine);
}

void Session::CheckWallAndControlBarRemoved() {
    if (!display_ || service_.eventUuid.empty())
        return;
    TurnMainLoop();
    check_(!FindNamed(GTK_WIDGET(showWindow_.get()), "TavitAddin_MainWallHostingView") &&
               !FindWebView(GTK_WIDGET(showWindow_.get())),
           "the wall is gone from the slide-show window after the show");
    check_(!FindNamed(GTK_WIDGET(presenterWindow_.get()), "ControlBarHostingView"),
           "the control bar is gone from the presenter window after the show");
}

void Session::ExportDeckText() {
    std::printf("\n== Export the deck's text\n");
    if (!exports_.presentationAiModelData) {
        std::printf("  skipped: this add-in build has no deck-text export\n");
        return;
    }
    char* json = nullptr;
    const HRESULT hr = exports_.presentationAiModelData(deckId_, &json);
    PrintCall("VeVezovBridge_GetPresentationAiModelData_Native", hr);
    const std::string text = TakeText(json);
    std::printf("  %zu bytes: %.160s%s\n", text.size(), text.c_str(), text.size() > 160 ? " ..." : "");
    check_(hr == S_OK && !text.empty(), "the deck's text came back as one document");
}

void Session::Report() {
    std::printf("\n== What the deck holds now\n");
    std::printf("  %zu slides\n", deck_->slides().items().size());
    for (const auto& slide : deck_->slides().items()) {
        std::printf("  slide %d (id %d)", slide->SlideIndex(), slide->slideId());
        for (const auto& [name, value] : slide->tags().entries())
            std::printf(" %s=%s", name.c_str(), value.c_str());
        std::printf("\n");
        for (const auto& shape : slide->shapes().items())
            std::printf("    %-18s %-20s %s\n", ElementTag(*shape).c_str(), shape->name().c_str(),
                        Contents(*shape).c_str());
    }
}

void Session::CloseDeck() {
    std::printf("\n== Close the deck\n");
    if (!deck_)
        return;
    const HRESULT hr = exports_.onPresentationClose(deck_->unknown(), false);
    PrintCall("Bridge_OnPresentationCloseNative", hr);
    check_(hr == S_OK && deck_->RefCount() == 1, "the add-in let go of the deck");
    application_->presentations().Remove(deck_);
    deck_ = nullptr;
    documentWindow_ = ppt::StandInWindow();
    if (secondDeck_) {
        const HRESULT closed = exports_.onPresentationClose(secondDeck_->unknown(), false);
        PrintCall("Bridge_OnPresentationCloseNative", closed);
        check_(closed == S_OK && secondDeck_->RefCount() == 1, "the add-in let go of the second deck");
        application_->presentations().Remove(secondDeck_);
        secondDeck_ = nullptr;
        secondDocumentWindow_ = ppt::StandInWindow();
    }
}

void Session::Disconnect() {
    std::printf("\n== Disconnect\n");
    exports_.onDisconnection();
    std::printf("Bridge_OnDisconnection()\n");
    check_(application_->RefCount() == 1 && ribbon_->RefCount() == 1,
           "every reference the add-in took is back");
    // PowerPoint runs on after the add-in is gone: the web engine the sidebar loaded winds its display
    // threads down on its own timers, which must not still be running when the process exits.
    if (display_) {
        const gint64 until = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < until) {
            TurnMainLoop();
            g_usleep(10 * 1000);
        }
    }
}

// PowerPoint loads the add-in again in the same process: its logging and crash reporting work again.
void Session::Reconnect() {
    std::printf("\n== Connect again, in the same process\n");
    const std::size_t batchesBefore = RequestLines(service_.requestLog, "POST /log/v1 ").size();
    const std::size_t envelopesBefore = RequestLines(service_.requestLog, "/envelope/ ").size();
    const std::size_t flagsBefore = RequestLines(service_.requestLog, "/feature-flags/user/").size();
    exports_.onConnection(application_->unknown(), kDylibDefault);
    std::printf("Bridge_OnConnection(application, 0x%x)\n", kDylibDefault);
    check_(application_->RefCount() == 2, "the add-in wrapped the application again");
    if (!service_.requestLog.empty()) {
        check_(TurnMainLoopUntil(
                   [&] { return RequestLines(service_.requestLog, "POST /log/v1 ").size() > batchesBefore; },
                   30),
               "a log batch of the new connection reached the stand-in");
        // The sign-in goes through the sign-in library, which outlived the first connection.
        if (service_.featureFlags)
            check_(
                TurnMainLoopUntil(
                    [&] {
                        return RequestLines(service_.requestLog, "/feature-flags/user/").size() > flagsBefore;
                    },
                    30),
                "the new connection signed in from the stored sign-in and fetched the user's feature flags");
        // Each error line becomes a crash-report event for one run in five (the reporter samples them):
        // sixty of them leave none out only once in a million runs.
        for (int i = 0; i < 60; ++i)
            exports_.onControlAction(ribbon_->unknown(), nullptr, nullptr);
        check_(TurnMainLoopUntil(
                   [&] { return RequestLines(service_.requestLog, "/envelope/ ").size() > envelopesBefore; },
                   30),
               "the new connection's error lines reached the stand-in's crash-report route");
    }
    exports_.onDisconnection();
    std::printf("Bridge_OnDisconnection()\n");
    check_(application_->RefCount() == 1, "every reference the add-in took is back again");
}

ppt::Slide* Session::SlideWithId(const std::string& slideId) const {
    if (!deck_ || slideId.empty())
        return nullptr;
    return deck_->slides().FindBySlideId(std::atoi(slideId.c_str()));
}

// --- Signing in on this device ---

// How many items the Secret Service keeps for the keychain service `service`; -1 when it does not answer.
int KeychainItems(const char* service) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service);
    GVariant* found =
        bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                          "org.freedesktop.Secret.Service", "SearchItems",
                                          g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
            : nullptr;
    if (!bus)
        g_variant_builder_clear(&attributes);
    int items = -1;
    if (found) {
        GVariant* unlocked = g_variant_get_child_value(found, 0);
        GVariant* locked = g_variant_get_child_value(found, 1);
        items = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(found);
    }
    if (bus)
        g_object_unref(bus);
    return items;
}

// The last address the browser was handed (standins/powerpoint/browser), empty when none.
std::string LastOpenedInBrowser() {
    const char* log = std::getenv("TAVIT_BROWSER_LOG");
    std::string last;
    std::ifstream in(log ? log : "");
    for (std::string line; std::getline(in, line);)
        last = line;
    return last;
}

// The sidebar's "Sign in" pressed, as the presenter does; the page is scripted through the web engine
// the add-in loaded (the host does not link it).
bool PressSignIn(GtkWidget* page) {
    void* engine = ::dlopen("libwebkitgtk-6.0.so.4", RTLD_NOW | RTLD_NOLOAD);
    using Evaluate = void (*)(GtkWidget*, const char*, gssize, const char*, const char*, GCancellable*,
                              GAsyncReadyCallback, gpointer);
    auto evaluate =
        engine ? reinterpret_cast<Evaluate>(::dlsym(engine, "webkit_web_view_evaluate_javascript")) : nullptr;
    if (evaluate)
        evaluate(page, "document.getElementById('signin').click()", -1, nullptr, nullptr, nullptr, nullptr,
                 nullptr);
    if (engine)
        ::dlclose(engine);
    return evaluate != nullptr;
}

// The presenter, in the browser, looks at the verification page and approves the code there.
bool ApproveInBrowser(const std::string& page, const std::string& baseUrl, const std::string& userCode) {
    const char* authority = std::getenv("TAVIT_SERVICE_CA_FILE");
    const std::string trust = authority ? authority : "";
    const std::string approve = baseUrl + "/device/approve";
    const std::string field = "user_code=" + userCode;
    std::vector<const char*> argv{"curl", "-fsS", "-o", "/dev/null", "--cacert", trust.c_str(), page.c_str()};
    for (const char* argument : {"--next", "-fsS", "-o", "/dev/null", "--cacert", trust.c_str(),
                                 "--data-urlencode", field.c_str(), approve.c_str()})
        argv.push_back(argument);
    argv.push_back(nullptr);
    gint status = 0;
    return g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                        nullptr, nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

// Signed out at first, the presenter signs in from the sidebar: the add-in starts a device sign-in and
// opens the verification page in the browser, where the presenter approves the code the sidebar shows;
// the add-in keeps the tokens in the keychain and brings PowerPoint back to the front.
void Session::SignInOnDevice() {
    std::printf("\n== Sign in on this device from the sidebar\n");
    constexpr const char* kKeychainService = "com.tavit-staging.tfm";
    check_(KeychainItems(kKeychainService) == 0,
           "the session starts signed out: the keychain holds no sign-in");
    GtkWidget* pane = SidebarPane();
    GtkWidget* page = pane ? FindWebView(pane) : nullptr;
    if (!check_(page && PressSignIn(page), "the presenter pressed the sidebar's \"Sign in\""))
        return;
    const std::string shown = "Sign-in code ";
    TurnMainLoopUntil([&] { return TextProperty(page, "title").starts_with(shown); }, 30);
    const std::string title = TextProperty(page, "title");
    const std::string userCode = title.starts_with(shown) ? title.substr(shown.size()) : "";
    std::printf("  the sidebar says: %s\n", title.c_str());
    const std::string opened = LastOpenedInBrowser();
    std::printf("  the browser was handed %s\n", opened.c_str());
    check_(!userCode.empty() && opened == service_.baseUrl + "/device?user_code=" + userCode,
           "the sidebar shows the user code, and the add-in opened its verification page in the browser");
    // The presenter turns to the browser, and approves the code there.
    GtkWidget* browser = gtk_window_new();
    gtk_widget_set_name(browser, "Browser");
    gtk_window_set_title(GTK_WINDOW(browser), "Sign in to Tavit");
    gtk_window_present(GTK_WINDOW(browser));
    TurnMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(browser)); }, 5);
    check_(!gtk_window_is_active(documentWindow_.get()), "the browser is in front of PowerPoint");
    check_(ApproveInBrowser(opened, service_.baseUrl, userCode),
           "the presenter approved the code in the browser");
    check_(TurnMainLoopUntil([&] { return KeychainItems(kKeychainService) > 0; }, 30),
           "the add-in kept the sign-in's tokens in the keychain");
    check_(TurnMainLoopUntil([&] { return gtk_window_is_active(documentWindow_.get()); }, 10),
           "the add-in brought PowerPoint back to the front");
    gtk_window_destroy(GTK_WINDOW(browser));
    TurnMainLoop();
    check_(
        !RequestLines(service_.requestLog, "grant_type=urn:ietf:params:oauth:grant-type:device_code").empty(),
        "the add-in polled the sign-in's token endpoint for the device code");
}

// The deck's requests to the event's routes carry an access token the sign-in issued for that event only:
// the presentation's own client got it with a refresh token exchanged from the presenter's sign-in.
void Session::CheckEventScopedToken() {
    std::printf("\n== The deck's presentation client reached the event with a token for it\n");
    const std::string poll = "/events/" + service_.eventUuid + "/polls-v2/" + service_.pollUuid;
    for (const std::string& line : RequestLines(service_.requestLog, "/oauth2/token"))
        std::printf("  %s\n", line.c_str());
    const auto answered = [&](const std::string& what) {
        for (const std::string& line : RequestLines(service_.requestLog, what))
            if (line.ends_with("-> 200"))
                return true;
        return false;
    };
    check_(answered("grant_type=urn:ietf:params:oauth:grant-type:token-exchange"),
           "the sign-in's refresh token was exchanged for one of the presentation's client");
    check_(
        answered("grant_type=refresh_token resource=" + service_.baseUrl + "/events/" + service_.eventUuid),
        "the presentation's client refreshed for the deck's event only");
    const auto served = [&](const std::string& method) {
        for (const std::string& line : RequestLines(service_.requestLog, method + " /"))
            if (line.find(poll + " (") != std::string::npos && line.find("->") == std::string::npos)
                return true;
        return false;
    };
    check_(!RequestLines(service_.requestLog, poll + " (0 bytes) -> 401").empty() && served("GET"),
           "the event refused the unsigned request and answered the one with the event's token");
}

// --- Program --------------------------------------------------------------------------------------

std::string DefaultAddinPath(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        self = std::filesystem::absolute(argv0);
    // The program lives in ".../standins/powerpoint/Microsoft PowerPoint.app/Contents/MacOS".
    std::filesystem::path folder = self.parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents")
        folder = folder.parent_path().parent_path().parent_path();
    return (folder.parent_path().parent_path() / "addin" / "libTavitAddin.dylib").string();
}

void Usage() {
    std::printf(
        "usage: tavit-powerpoint [--addin PATH] [--expect-feature-flags] [--event UUID] [--poll UUID]\n"
        "                        [--keep-poll yes|no] [--reconnect] [--reload] [--uncached-pictures] "
        "[--dark]\n"
        "                        [-Key value ...]\n"
        "  Loads the add-in library into an in-memory PowerPoint and drives it. Pairs -Key value go to\n"
        "  the user defaults' argument domain, as PowerPoint's own arguments do (-TavitEnvironment test).\n"
        "  Under with-service (TAVIT_SERVICE_LOG set) the connection waits for the load event and a log\n"
        "  batch at the service stand-in, and with --expect-feature-flags for the user's flags. With "
        "--event\n"
        "  the deck is linked to that event: on a display its slide show gets the add-in's wall, whose page\n"
        "  the stand-in serves, and the presenter's control bar. With --keep-poll the show ends on the\n"
        "  event's poll (--poll) and the presenter answers the add-in's question with yes or no; with\n"
        "  --reconnect the add-in is connected once more after its disconnection; --dark asks for the\n"
        "  desktop's dark appearance. With --sign-in (on a display, under with-stand-ins --sign-in) the\n"
        "  session starts signed out and the presenter signs in on the device from the sidebar.\n"
        "  With --reload the library is then unloaded, loaded again and a second session runs. With\n"
        "  --uncached-pictures the slide show starts with the presenter view's pictures not cached.\n"
        "  TAVIT_OS_LOG_LEVEL=debug|info|default|error and TAVIT_OS_LOG_STDERR=1 show the add-in's OS "
        "log.\n"
        "  --update-session [--screenshot PNG] [--refuse-quit]: the add-in's update journey instead: the "
        "bar,\n"
        "  \"Update Now\", \"Continue\", and quitting when the add-in asks to (or refusing to).\n"
        "  --reopen-session: PowerPoint started again after an update: the add-in reopens the deck.\n");
}

enum class SessionKind { full, update, reopen };

struct SessionOptions {
    SessionKind kind = SessionKind::full;
    // After the session the library is unloaded, loaded again and a second session runs in this process.
    bool reload = false;
    bool refuseQuit = false;
    std::string screenshot;
};

// Runs the session; false when the library cannot be used at all.
bool RunSession(const std::string& addinPath, bool display, ServiceExpectations service,
                const SessionOptions& options, Checks& check) {
    AddinLibrary library(addinPath);
    if (!library.loaded()) {
        std::fprintf(stderr, "tavit-powerpoint: cannot load %s: %s\n", addinPath.c_str(), ::dlerror());
        return false;
    }
    std::printf("Loaded %s\n", addinPath.c_str());
    Exports exports{};
    if (!exports.Load(library))
        return false;

    const bool reconnect = service.reconnect;
    const bool signIn = display && service.signIn;
    // PowerPoint on the desktop: it takes the desktop's quit request, or refuses it.
    DesktopApplication application(!options.refuseQuit);
    std::printf("PowerPoint %s on the session bus as %s\n", application.registered() ? "is" : "is not",
                TAVIT_PPT_BUNDLE_IDENTIFIER);
    Session session(exports, check, display, std::move(service));
    if (options.kind == SessionKind::reopen) {
        session.ShowDocumentWindow();
        session.Connect();
        session.AwaitReopenedDeck();
        // The page of the relaunched library's sidebar reaches the host API through the web-process
        // extension installed with it.
        if (display && check.failures() == 0)
            session.AwaitSidebar();
        session.CloseDeck();
        session.Disconnect();
        return true;
    }
    if (options.kind == SessionKind::update) {
        session.Connect();
        session.OpenDeck(/*ofEvent=*/false);
        session.OpenSecondDeck();
        session.AwaitUpdateBar(options.screenshot);
        session.PressUpdateNow();
        session.AnswerConfirmation();
        if (options.refuseQuit) {
            session.AwaitPreparationFailed();
        } else {
            session.AwaitQuitRequest(application);
        }
        // PowerPoint's normal way out: its presentations close and the add-in is disconnected.
        std::printf("\n== PowerPoint quits\n");
        session.CloseDeck();
        session.Disconnect();
        return true;
    }
    session.Connect();
    session.OpenDeck();
    if (check.failures() == 0) {
        if (display)
            session.AwaitSidebar();
        if (signIn)
            session.SignInOnDevice();
        session.PressRibbonButton();
        session.SelectSlide();
        session.InsertFirstLayoutSlide();
        session.InsertSecondLayoutSlide();
        session.UpdateFirstLayoutSlide();
        session.RunSlideShow();
        if (signIn)
            session.CheckEventScopedToken();
        session.ExportDeckText();
        session.Report();
        session.CloseDeck();
    }
    session.Disconnect();
    if (reconnect)
        session.Reconnect();
    return true;
}

}  // namespace

// Under AddressSanitizer (read only by its runtime): the host unloads the add-in library, and with it the
// libraries only the add-in had loaded, before it exits; the leak scan at exit would walk the dynamic
// thread-local blocks it recorded for them, whose memory is gone by then, and fault. Not recording them
// keeps the leak check for everything else. Options from ASAN_OPTIONS still apply over these.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv) {
    // The report goes out a line at a time, so that the toolkit's and the web engine's messages on standard
    // error never land inside one of its lines when both go to one file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string addinPath = DefaultAddinPath(argv[0]);
    ServiceExpectations service;
    SessionOptions options;
    if (const char* requestLog = std::getenv("TAVIT_SERVICE_LOG"))
        service.requestLog = requestLog;
    if (const char* baseUrl = std::getenv("TAVIT_SERVICE_URL"))
        service.baseUrl = baseUrl;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--addin") == 0 && i + 1 < argc) {
            addinPath = argv[++i];
        } else if (std::strcmp(argv[i], "--expect-feature-flags") == 0) {
            service.featureFlags = true;
        } else if (std::strcmp(argv[i], "--event") == 0 && i + 1 < argc) {
            service.eventUuid = argv[++i];
        } else if (std::strcmp(argv[i], "--poll") == 0 && i + 1 < argc) {
            service.pollUuid = argv[++i];
        } else if (std::strcmp(argv[i], "--keep-poll") == 0 && i + 1 < argc) {
            const std::string answer = argv[++i];
            if (answer != "yes" && answer != "no") {
                Usage();
                return 2;
            }
            service.keepPollAnswer = answer == "yes" ? "Yes" : "No";
        } else if (std::strcmp(argv[i], "--reconnect") == 0) {
            service.reconnect = true;
        } else if (std::strcmp(argv[i], "--reload") == 0) {
            options.reload = true;
        } else if (std::strcmp(argv[i], "--uncached-pictures") == 0) {
            service.uncachedPictures = true;
        } else if (std::strcmp(argv[i], "--dark") == 0) {
            service.dark = true;
        } else if (std::strcmp(argv[i], "--sign-in") == 0) {
            service.signIn = true;
        } else if (std::strcmp(argv[i], "--update-session") == 0) {
            options.kind = SessionKind::update;
        } else if (std::strcmp(argv[i], "--reopen-session") == 0) {
            options.kind = SessionKind::reopen;
        } else if (std::strcmp(argv[i], "--refuse-quit") == 0) {
            options.refuseQuit = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '-' && argv[i][1] != '\0' && i + 1 < argc) {
            // Read by the add-in's user defaults from the process's arguments.
            ++i;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }

    // PowerPoint's windows need a display; without one the session runs on the object model alone.
    const bool display = gtk_init_check();
    if (display && service.dark)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    std::printf(display ? "PowerPoint's windows are GTK windows\n"
                        : "No display: PowerPoint shows no windows\n");

    Checks check;
    const std::size_t bstrsAtStart = ppt::LiveBstrCount();
    const ServiceExpectations again = service;
    const auto sessionStart = std::chrono::steady_clock::now();
    if (!RunSession(addinPath, display, std::move(service), options, check))
        return 1;
    // What the session cost PowerPoint's main thread (the add-in's work there included) and how long it
    // took: the figures the main executor's scheduling is judged by.
    timespec mainThread{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &mainThread);
    std::printf("\n== Session: %.1f ms of PowerPoint's main thread's processor time, %.1f ms in all\n",
                static_cast<double>(mainThread.tv_sec) * 1e3 + static_cast<double>(mainThread.tv_nsec) / 1e6,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sessionStart)
                    .count());
    if (options.reload) {
        // PowerPoint unloads a disconnected add-in and may load it again later, with the web engine (and
        // its web processes) kept from before: the new copy of the library opens its sidebar and its wall.
        std::printf("\n== The library unloaded and loaded again, in the same process\n");
        check(::dlopen(addinPath.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr, "the library was unloaded");
        if (!RunSession(addinPath, display, again, options, check))
            return 1;
    }
    std::printf("\n== Leaks\n");
    check(ppt::LiveBstrCount() == bstrsAtStart, "every BSTR was freed");
    check(ppt::DispatchObject::LiveObjectCount() == 0, "no PowerPoint object leaked");
    std::printf(check.failures() ? "%d check(s) failed\n" : "All checks passed\n", check.failures());
    return check.failures() ? 1 : 0;
}
