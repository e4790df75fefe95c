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
#include "Host.h"
#include "tavit/gtk/GlDriverLeakCheck.h"

namespace powerpoint_host {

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
        "  --reload-from-error-page (on a display, with the stand-in's --stall-sidebar-page 2): the "
        "sidebar's\n"
        "  web process ends, then its page stalls, and each time \"Reload Tavit\" is pressed by the "
        "pointer.\n"
        "  TAVIT_OS_LOG_LEVEL=debug|info|default|error and TAVIT_OS_LOG_STDERR=1 show the add-in's OS "
        "log.\n"
        "  --update-session [--screenshot PNG] [--refuse-quit]: the add-in's update journey instead: the "
        "bar,\n"
        "  \"Update Now\", \"Continue\", and quitting when the add-in asks to (or refusing to).\n"
        "  --reopen-session: PowerPoint started again after an update: the add-in reopens the deck.\n");
}

// A session's steps, run while every check passes: after a failed check the rest of the steps would only
// report its consequences. Its clean-up (the decks closed, the add-in disconnected) runs whatever happened,
// so that what the add-in holds afterwards is a leak of its own and not a step left out.
class Steps {
  public:
    explicit Steps(const Checks& check) : check_(check), failuresBefore_(check.failures()) {}
    bool passing() const { return check_.failures() == failuresBefore_; }
    // Runs `step` unless a check failed before it.
    template <typename Step>
    void operator()(Step&& step) const {
        if (passing())
            step();
    }

  private:
    const Checks& check_;
    const int failuresBefore_;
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
    const Steps step(check);
    if (options.kind == SessionKind::reopen) {
        session.ShowDocumentWindow();
        // Connected whatever happened before, as the disconnection at the end is.
        session.Connect();
        step([&] { session.AwaitReopenedDeck(); });
        // The page of the relaunched library's sidebar reaches the host API through the web-process
        // extension installed with it.
        if (display)
            step([&] { session.AwaitSidebar(); });
        session.CloseDeck();
        session.Disconnect();
        return true;
    }
    if (options.kind == SessionKind::update) {
        session.Connect();
        step([&] { session.OpenDeck(/*ofEvent=*/false); });
        step([&] { session.OpenSecondDeck(); });
        step([&] { session.AwaitUpdateBar(options.screenshot); });
        step([&] { session.PressUpdateNow(); });
        step([&] { session.AnswerConfirmation(); });
        if (options.refuseQuit) {
            step([&] { session.AwaitPreparationFailed(); });
        } else {
            step([&] { session.AwaitQuitRequest(application); });
        }
        // PowerPoint's normal way out: its presentations close and the add-in is disconnected.
        std::printf("\n== PowerPoint quits\n");
        session.CloseDeck();
        session.Disconnect();
        return true;
    }
    session.Connect();
    step([&] { session.OpenDeck(); });
    if (display)
        step([&] { session.AwaitSidebar(); });
    if (display && options.reloadFromErrorPage)
        step([&] { session.ReloadFromErrorPage(); });
    if (signIn)
        step([&] { session.SignInOnDevice(); });
    step([&] { session.PressRibbonButton(); });
    step([&] { session.SelectSlide(); });
    step([&] { session.InsertFirstLayoutSlide(); });
    step([&] { session.InsertSecondLayoutSlide(); });
    step([&] { session.UpdateFirstLayoutSlide(); });
    step([&] { session.RunSlideShow(); });
    if (signIn)
        step([&] { session.CheckEventScopedToken(); });
    step([&] { session.ExportDeckText(); });
    step([&] { session.Report(); });
    session.CloseDeck();
    session.Disconnect();
    // A second connection only for a session that went as it should.
    if (reconnect)
        step([&] { session.Reconnect(); });
    return true;
}

}  // namespace powerpoint_host

using namespace powerpoint_host;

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
        } else if (std::strcmp(argv[i], "--reload-from-error-page") == 0) {
            options.reloadFromErrorPage = true;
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
    std::printf(
        "\n== Session: %.1f ms of PowerPoint's main thread's processor time, %.1f ms in all\n",
        static_cast<double>(mainThread.tv_sec) * 1e3 + static_cast<double>(mainThread.tv_nsec) / 1e6,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sessionStart).count());
    if (options.reload && check.failures() == 0) {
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
