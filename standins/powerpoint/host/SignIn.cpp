// Signing in on this device: the sign-in page, the browser's approval, and the token the add-in keeps.
#include "Host.h"

namespace powerpoint_host {

// --- Signing in on this device ---

// How many items the Secret Service keeps for the keychain service `service`; -1 when it does not answer.
int KeychainItems(const char* service) {
    using tavit::platform::gtk::VariantPtr;
    const auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return -1;
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service);
    const VariantPtr found(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!found)
        return -1;
    const VariantPtr unlocked(g_variant_get_child_value(found.get(), 0));
    const VariantPtr locked(g_variant_get_child_value(found.get(), 1));
    return static_cast<int>(g_variant_n_children(unlocked.get()) + g_variant_n_children(locked.get()));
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
    check_(TurnMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(browser)) != FALSE; }, 5) &&
               !gtk_window_is_active(documentWindow_.get()),
           "the browser is in front of PowerPoint");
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

}  // namespace powerpoint_host
