// What the files of the PowerPoint stand-in host share: the add-in library and its exports, the checks,
// the desktop application, the session and its options.
#pragma once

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

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/standins/powerpoint/HostRecords.h"
#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/powerpoint/PowerPointWindows.h"

namespace ppt = tavit::standins::powerpoint;

namespace powerpoint_host {

using namespace ppt::host;
using tavit::platform::gtk::GObjectRef;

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

// --- PowerPoint as a desktop application -------------------------------------------------------------

// PowerPoint's application on the session bus: registered under its bundle identifier, it offers the
// desktop's quit request as its "quit" action. A quit request only marks that PowerPoint is to quit; the
// session then takes its normal way out. A host that refuses to quit keeps the action disabled.
class DesktopApplication {
  public:
    explicit DesktopApplication(bool acceptsQuit)
        : application_(GObjectRef<GApplication>::adopt(
              g_application_new(TAVIT_PPT_BUNDLE_IDENTIFIER, G_APPLICATION_DEFAULT_FLAGS))) {
        GApplication* application = application_.get();
        const auto quit = GObjectRef<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
        // The application holds the action for longer than the connection lasts.
        quitSignal_ = tavit::platform::gtk::SignalConnection::connect(
            quit.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                std::printf("PowerPoint was asked to quit\n");
                static_cast<DesktopApplication*>(self)->quitRequested_ = true;
            }),
            this);
        g_simple_action_set_enabled(quit.get(), acceptsQuit);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit.get()));
        GError* error = nullptr;
        registered_ =
            g_application_register(application, nullptr, &error) && !g_application_get_is_remote(application);
        if (const tavit::platform::gtk::ErrorPtr failure(error); failure) {
            std::printf("PowerPoint is not on the session bus: %s\n", failure->message);
        }
        g_application_set_default(application);
    }
    ~DesktopApplication() { g_application_set_default(nullptr); }
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    bool registered() const { return registered_; }
    bool quitRequested() const { return quitRequested_; }

  private:
    GObjectRef<GApplication> application_;
    tavit::platform::gtk::SignalConnection quitSignal_;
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
    // The sidebar's page fails (its web process ends, then the server stalls mid-page), and the presenter
    // gets it back each time with the error page's "Reload Tavit", pressed by the pointer.
    void ReloadFromErrorPage();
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
    void ReportMissingSidebarPage() const;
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

enum class SessionKind { full, update, reopen };

struct SessionOptions {
    SessionKind kind = SessionKind::full;
    // After the session the library is unloaded, loaded again and a second session runs in this process.
    bool reload = false;
    bool refuseQuit = false;
    // After the sidebar opens, its page fails and is reloaded from the add-in's error page (on a display,
    // with the stand-in stalling the second request for the sidebar page).
    bool reloadFromErrorPage = false;
    std::string screenshot;
};

void TurnMainLoop();
void PrintCall(const char* name, HRESULT hr);
std::string TakeText(char*& text);
std::string ElementTag(ppt::Shape& shape);
std::string Contents(ppt::Shape& shape);
std::string GtkWindowNames();
GtkWidget* FindWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches);
GtkWidget* FindNamed(GtkWidget* root, const char* name);
GtkWidget* FindWebView(GtkWidget* root);
std::string TextProperty(GtkWidget* widget, const char* name);
long PixelOf(GtkWidget* widget, int x, int y);
void MovePointer(GtkWidget* widget, bool inside);
std::string CursorName(GtkWidget* widget);
int TimeScale();
bool TurnMainLoopUntil(const std::function<bool()>& done, int seconds);
GtkWidget* FindButton(GtkWidget* root, const std::string& text);
GtkWindow* FindAlert(GtkWindow* parent, const std::string& button);
std::string AlertTexts(GtkWindow* alert);
std::filesystem::path PresenterPicturesCache();
bool PresenterPicturesCached();
std::vector<std::string> RequestLines(const std::string& requestLog, const std::string& what);
std::vector<GtkWindow*> FilePanels();
int KeychainItems(const char* service);
std::string LastOpenedInBrowser();
bool PressSignIn(GtkWidget* page);
bool ApproveInBrowser(const std::string& page, const std::string& baseUrl, const std::string& userCode);
std::string DefaultAddinPath(const char* argv0);
void Usage();
bool RunSession(const std::string& addinPath, bool display, ServiceExpectations service,
                const SessionOptions& options, Checks& check);

}  // namespace powerpoint_host
