// The presentation and slide-show entry points end to end: the real natives over a stand-in PowerPoint, a
// controller connected to the service stand-in with a stored sign-in, fake walls and the window list of
// the test's own.
#include "tavit/addin/bridges/PresentationBridge.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "../core/AddinTestSupport.h"
#include "BridgeFixture.h"
#include "tavit/addin/bridges/BridgeLogText.h"
#include "tavit/addin/bridges/ComWrapper.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/features/FeatureFlags.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"
#include "tavit/view/WindowSource.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::bridges::testing {
namespace {

using common::environment::Environment;
using platform::view::make_view;
using standins::service::Reply;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kEventUuid = "0b4f5e8a-9c1d-4e2f-8a3b-5c6d7e8f9a0b";
// The deck's full name is also its key: players and wall coordinator entries are looked up by this
// exact text.
constexpr const char* kFullName = "/Users/p/Deck.pptx";
// Hash given to the document window in the window list. Tests put the same value in activeWindow_,
// and the sidebar must end up on it.
constexpr std::int64_t kDocumentWindow = 0x51;

std::string encodeBase64(const std::string& text) {
    return platform::base64::encode(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The URL form of Base64 that token parts use: two characters are swapped and the padding is cut.
// The 14 bytes of {"alg":"none"} encode to 20 characters ending in one "=", which leaves 19.
// Without padding find returns end() and the erase removes nothing.
std::string base64url(const std::string& text) {
    std::string encoded = encodeBase64(text);
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(std::find(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

// The walls of one show: they register both coordinator keys when made and drop them at cleanup, as the
// wall manager does, and record what the player asked of them.
class FakeWalls final : public core::PresentationWalls {
  public:
    // Stands for one wall page. Positions are kept in arrival order, so a test can compare the
    // exact sequence; control messages are merely counted.
    class Page final : public core::WallPositionSink {
      public:
        void postNavigatedOnTimeline(const std::string& slideId, std::int64_t index) override {
            posts.emplace_back(slideId, index);
        }
        void postControlMessage(const core::WallControlMessage&) override { ++controlMessages; }
        std::vector<std::pair<std::string, std::int64_t>> posts;
        int controlMessages = 0;
    };

    // Reads the keys from setup, since made has been moved from by the time the body runs. The
    // entries hold null because the tests look at the keys alone.
    explicit FakeWalls(core::WallManagerSetup made) : setup(std::move(made)) {
        (*setup.wallCoordinator)[setup.presentationId] = nullptr;
        (*setup.wallCoordinator)[setup.presentationId + "_presenter"] = nullptr;
    }
    bool presenterWallEnabled() const override { return enabled; }
    void setPresenterWallEnabled(bool value) override { enabled = value; }
    core::WallPositionSink& mainWall() override { return main; }
    // Handed out even while the presenter wall is disabled, so both pages hear the same positions;
    // showPresenterWall alone looks at the flag.
    core::WallPositionSink* presenterWall() override { return &presenter; }
    void showMainWall() override { mainShown = true; }
    void showPresenterWall() override { presenterShown = enabled; }
    void hideMainWall() override { mainShown = false; }
    void hidePresenterWall() override { presenterShown = false; }
    void focusSlideShowView() override {}
    // Erasing a missing key does nothing, so a second cleanup would go unnoticed in the
    // coordinator. The counter is there to reveal it.
    void cleanup() override {
        ++cleanups;
        setup.wallCoordinator->erase(setup.presentationId);
        setup.wallCoordinator->erase(setup.presentationId + "_presenter");
    }

    // Kept whole and public, so tests can check what the controller passed when it asked for the
    // walls.
    core::WallManagerSetup setup;
    bool enabled = false, mainShown = false, presenterShown = false;
    int cleanups = 0;
    Page main, presenter;
};

// Does the real work of ending the show and then reports failure anyway. A real error is passed on
// as it is; success becomes E_FAIL, so the caller meets a filled result together with a failing
// code.
HRESULT failingEnd(IUnknown* presentation, SlideShowEndResult* result) {
    const HRESULT hr = Bridge_OnSlideShowEndNative(presentation, result);
    return hr < 0 ? hr : E_FAIL;
}

// Throws instead of returning an HRESULT, to show how the entry points deal with an exception
// halfway through an event.
HRESULT throwingFind(IUnknown*, uint64_t*) {
    throw std::runtime_error("the registry is unreadable");
}

// Shares one deck, one service and one controller harness among the helpers. The usual order is to
// tag the deck, call connect(), make a bridge and then send events through onMain(). The harness
// is an optional because some tests replace it to get a fresh controller, and whatever was set on
// the old one must then be set again.
class PresentationEventsTest : public native::testing::NativeTest {
  protected:
    PresentationEventsTest() {
        bridgeLogHandler();
        // Puts the sign-in work on the same loop the tests drive, so waiting on that loop also
        // moves the sign-in along.
        harness_->signInActor.setMainExecutor(&harness_->loop);
        // mkdtemp writes the final name over the X characters, so it needs a string it may modify.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-events-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        // Both clusters answer, so telemetry gets its reply whichever cluster it is sent to.
        for (const char* cluster : {"/eu1", "/us1"})
            server_.on("POST", std::string(cluster) + "/api/development/telemetry",
                       [](const standins::service::RecordedRequest&) { return Reply::withStatus(204); });
        api_.serveFeatureFlags("user-1", Reply::json(R"({"experienceId":"x","flags":{}})"));
        // Has to be in place before a test first asks for the controller, because adjust() fills
        // the parts the controller is made from.
        harness_->customize = [this](core::testing::AddinHarness::Parts& parts) { adjust(parts); };
        // The log handler outlives a test and goes on collecting. Remembering its size here makes
        // logged() and loggedAll() skip what earlier tests wrote.
        logStart_ = eventsLogHandler()->records().size();
    }
    ~PresentationEventsTest() override {
        harness_->signInActor.setMainExecutor(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The deck exists in the application but is not yet in g_documents; an open event,
    // registerDeck() or the native open has to put it there.
    void SetUp() override {
        NativeTest::SetUp();
        app_ = ppt::Make<ppt::Application>();
        deck_ = app_->presentations().Add(kFullName);
    }
    void TearDown() override {
        // The controller goes first: its players hold the show's window.
        harness_.reset();
        // The registry is global to the process, so a deck a test left registered would still be
        // there for the next one.
        native::g_documents.RemovePresentation(deck_->unknown());
        show_.reset();
        deck_.reset();
        app_.reset();
        NativeTest::TearDown();
    }

    // Runs for each harness whose customize calls it, so a replaced harness gets the same wiring.
    // What it reads from the fixture, such as build_, has to be set before the controller is made.
    void adjust(core::testing::AddinHarness::Parts& parts) {
        parts.optional.registeredComputerId = [] { return std::optional<std::string>(); };
        parts.optional.logsRoot = folder_ / "logs";
        core::AddinFeatures& features = parts.optional.features;
        features.get<core::SignInFeature>().emplace(
            harness_->signIn(io_, keychain_, notifications_, Environment::stage));
        // With a build given, the controller sees an application bundle on disk: 24042223 is
        // written as bundle version "16.84.24042223". Without one, the harness's own bundle stays.
        if (build_) {
            std::filesystem::create_directories(folder_ / "PowerPoint.app/Contents");
            std::ofstream info(folder_ / "PowerPoint.app/Contents/Info.plist");
            info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                 << "<key>CFBundleShortVersionString</key><string>16.84</string>\n"
                 << "<key>CFBundleVersion</key><string>16.84." << *build_ << "</string>\n</dict>\n</plist>\n";
            // Flushes the file before the bundle is made from the folder; a buffered plist could
            // be read empty or cut short.
            info.close();
            parts.required.mainBundle = common::environment::Bundle(folder_ / "PowerPoint.app");
        }
        // Wired as the library wires them.
        features.get<core::SlideShowsFeature>().emplace(core::SlideShowsFeature{
            .slideShowPresentationData =
                [](IUnknown* window) { return NativeBridge::getPresentationData(window, true); },
            .retainSlideShowWindow = [this](IUnknown* window) -> std::optional<core::RetainedShowWindow> {
                // Taking the reference on the show's window and reading its current slide are one
                // step, so a failure gives back nothing and no player is left holding the window.
                std::optional<RetainedSlideShowWindow> retained =
                    retainSlideShowWindow(window, harness_->loop);
                if (!retained)
                    return std::nullopt;
                return core::RetainedShowWindow{std::move(retained->slideShowWindow),
                                                retained->currentSlideId};
            },
            .navigateSlideShowNext = [](const core::SlideShowWindowReference&) {},
            .navigateSlideShowPrevious = [](const core::SlideShowWindowReference&) {},
            .makeWallManager =
                [this](core::WallManagerSetup setup) {
                    // The fixture keeps the same walls the controller gets. They can therefore
                    // still be inspected after the player has let go of them.
                    walls_ = std::make_shared<FakeWalls>(std::move(setup));
                    return walls_;
                },
            .screenCount = [] { return std::int64_t{1}; }});
        features.get<core::DocumentsFeature>().emplace(
            core::DocumentsFeature{.presentationData =
                                       [](const models::PresentationId& id) {
                                           // Leaves the slides out, unlike the slide-show call
                                           // above, which needs them for the timelines.
                                           return NativeBridge::getPresentationData(id.presentationId, false);
                                       },
                                   .openPresentationPaths = &NativeBridge::getOpenPresentationPathsRaw,
                                   .openPresentation = &NativeBridge::openPresentation});
    }

    // The controller's contexts by presentation id, with the event each is linked to ("-" for none).
    static std::map<std::uint64_t, std::string> contexts(const core::Addin& addin) {
        // A controller without a context manager gives an empty map, so this can be polled before
        // the connection is up. The map sorts by id, not by the order in which contexts were made.
        std::map<std::uint64_t, std::string> links;
        if (const core::PresentationContextManager* manager = addin.presentationContextManager())
            for (const auto& [id, context] : manager->contexts())
                links[id.presentationId] = context->eventId().value_or("-");
        return links;
    }

    static std::vector<std::string> wallKeys(core::Addin& addin) {
        std::vector<std::string> keys;
        for (const auto& entry : addin.wallCoordinator())
            keys.push_back(entry.first);
        return keys;
    }

    // False while there is no task pane manager yet, which lets waits use it from the start.
    static bool hasPanes(const core::Addin& addin, std::size_t count) {
        return addin.taskPaneManager() && addin.taskPaneManager()->taskPanes().size() == count;
    }

    static std::string hex(std::uint64_t id) { return models::PresentationId{id}.description(); }

    // Signs in (stored sign-in of cluster us1) and runs the connection to its end.
    core::Addin& connect() {
        // Uses the same notifications and keychain objects that adjust() passes to the controller,
        // so tokens stored through this client are found there.
        services::TavitOAuth2Context context{.main = harness_->loop,
                                             .notifications = notifications_,
                                             .clocks = {harness_->clocks, harness_->signInActor.clock()}};
        context.environment = Environment::stage;
        context.keychain = keychain_;
        context.workspace = std::make_shared<platform::workspace::RecordingWorkspace>();
        auto client = services::TavitForMacOAuth2Client::make(harness_->signInActor, {}, context);
        client->clientConfig.refreshToken = "RT-1";
        client->clientConfig.accessToken = "AT-1";
        // An unsigned token in three parts, the last one empty, hence the closing dot. Its cluster
        // us1 matches the path prefix of api_ and shows up later in the wall's URL.
        client->clientConfig.idToken =
            base64url(R"({"alg":"none"})") + "." + base64url(R"({"sub":"user-1","cluster_id":"us1"})") + ".";
        // Has to come before addin() below: the controller must find a sign-in already stored when
        // it connects.
        client->storeTokensToKeychain();
        core::Addin& addin = harness_->addin();
        harness_->scope.spawn(harness_->loop, runConnection(&addin));
        // The connection is a task on the loop, so returning before it reports connected would let
        // events run in the waiting state that one test checks on purpose.
        tavit::testing::waitUntil(harness_->loop, [&] { return addin.addinConnection().isConnected(); });
        return addin;
    }
    // Static and given a pointer by value, so the suspended coroutine keeps its own copy and does
    // not depend on a captured closure.
    static platform::async::Task<void> runConnection(core::Addin* addin) {
        config::AddinInitializer init = addin->initializer();
        // This build number is the same in each test. The tests for old and new builds differ in
        // the bundle that adjust() writes, not here.
        core::HostInformation host{"PowerPoint", "16.84", "24042223"};
        co_await core::Addin::onConnection(addin, std::move(init), std::move(host),
                                           core::AddinRuntimeContext::bundleDefault);
    }

    // The controller and the active window are looked up at the time of an event, so activeWindow_
    // may change after the bridge is made. Loop and scope come from the present harness, so a test
    // that replaces the harness must make its bridge afterwards.
    PresentationBridge makeBridge(PresentationNatives natives = {}) {
        return PresentationBridge(
            {.addin = [this]() -> core::Addin& { return harness_->addin(); },
             .main = harness_->loop,
             .scope = harness_->scope},
            {.natives = natives, .activeDocumentWindowHash = [this] { return activeWindow_; }});
    }

    // Runs `work` as PowerPoint's main thread runs the entry points: on the main loop, then everything it
    // left to the loop.
    template <typename F>
    void onMain(F work) {
        harness_->loop.post(std::move(work));
        // Drains the loop before returning, so callers can capture their locals by reference.
        harness_->loop.run_until_idle();
    }

    // A service deck: 256 a poll with two steps, 257 Standard, 258 a Q&A with three steps.
    void makeServiceDeck(bool withSection = true) {
        // The event tags go on first. Leaving out the section tag gives a deck that is linked to
        // an event but cannot have a wall.
        linkToEvent(*deck_, withSection);
        // The two empty steps give the poll positions 0 and 1, enough for one move forward and one
        // back.
        addSlide({{"TAVIT_TYPE", "TavitPoll"},
                  {"TAVIT_POLL_UUID", "poll-1"},
                  {"TAVIT_TIMELINE", encodeBase64("[{},{}]")}});
        addSlide({{"TAVIT_TYPE", "Standard"}});
        addSlide({{"TAVIT_TYPE", "TavitQA"}, {"TAVIT_TIMELINE", encodeBase64("[{},{},{}]")}});
    }
    static void linkToEvent(ppt::Presentation& deck, bool withSection = true) {
        deck.tags().Set("TAVIT_EVENT_UUID", kEventUuid);
        if (withSection)
            deck.tags().Set("TAVIT_EVENT_SECTION_UUID", "section-1");
    }
    void addSlide(std::initializer_list<std::pair<const char*, std::string>> tags) {
        auto slide = deck_->slides().Append();
        for (const auto& [name, value] : tags)
            slide->tags().Set(name, value);
    }
    // Registers the deck directly, without the open event and therefore without a context or a
    // sidebar.
    std::uint64_t registerDeck() { return native::g_documents.AddPresentation(deck_->unknown()).first; }
    // Looks the id up and does not register. If the deck is unknown the variant holds an HRESULT
    // and std::get throws, so call this after an open.
    std::uint64_t registerDeckId() {
        return std::get<std::uint64_t>(native::g_documents.GetPresentationId(deck_->unknown()));
    }
    // PowerPoint's slide-show window and view, and the show itself on the slide at `position`.
    IUnknown* startShow(std::int32_t position = 1) {
        platform::view::Window window;
        window.class_name = views::PowerPointViewUtils::kShowWindowClass;
        // PowerPoint titles the show's window with the document window's caption.
        if (const ppt::DocumentWindow* active = app_->activeWindow())
            window.title = active->caption();
        window.content_view =
            make_view("NSView", {make_view(views::PowerPointViewUtils::kSlideShowViewClass)});
        // The window is in the list before the show starts, because the begin event looks for the
        // slide-show view there.
        harness_->windows.add(std::move(window));
        // Positions count from 1, so the default starts on slide 256. Assigning show_ lets go of
        // the show of an earlier round.
        show_ = app_->StartSlideShow(*deck_, *deck_->slides().At(position));
        return show_->dispatch();
    }
    // The hash is what ties a sidebar to its window; a test that expects one to open sets
    // activeWindow_ to the same value.
    void addDocumentWindow(std::int64_t hash, bool key) {
        platform::view::Window window;
        window.class_name = views::PowerPointViewUtils::kDocumentWindowClass;
        window.hash = hash;
        window.is_key = key;
        window.content_view = make_view("NSView", {make_view("NSSplitView", {make_view("NSView")})});
        harness_->windows.add(std::move(window));
    }

    std::vector<std::string> logged(Level level) const {
        std::vector<std::string> texts;
        const auto records = eventsLogHandler()->records();
        // Starts at the mark and not at zero. Tests move logStart_ forward to look at a single
        // round alone.
        for (std::size_t i = logStart_; i < records.size(); ++i)
            if (records[i].level == level)
                texts.push_back(records[i].message);
        return texts;
    }
    std::vector<std::string> loggedAll() const {
        std::vector<std::string> texts;
        const auto records = eventsLogHandler()->records();
        for (std::size_t i = logStart_; i < records.size(); ++i)
            texts.push_back(records[i].message);
        return texts;
    }
    // The telemetry events of the given kind the service received.
    std::vector<common::Json> sentEvents(const std::string& kind) {
        // Telemetry bodies have the kind under "event" and the content under "data". The content
        // is returned, and it has a "data" object of its own that holds the fields the tests
        // compare.
        std::vector<common::Json> events;
        for (const auto& request : server_.requests()) {
            if (!request.path.ends_with("/telemetry"))
                continue;
            common::Json body = common::Json::parse(request.body);
            if (body.value("event", "") == kind)
                events.push_back(body.at("data"));
        }
        return events;
    }

    // Declared before harness_, whose initializer asks the server for its address and certificate.
    // Members are destroyed in reverse order, so the server also outlasts the harness.
    standins::service::ServiceStandIn server_;
    standins::service::ServiceApiRoutes api_{server_, "/us1/api/development/"};
    platform::http::IoThread io_;
    std::shared_ptr<platform::keychain::MemoryKeychain> keychain_ =
        std::make_shared<platform::keychain::MemoryKeychain>();
    platform::notifications::NotificationCenter notifications_;
    std::filesystem::path folder_;
    // Empty for tests to which the build does not matter; adjust() then writes no bundle.
    std::optional<std::int64_t> build_;
    std::optional<core::testing::AddinHarness> harness_{
        std::in_place, Environment::stage, [this] {
            common::endpoints::ServiceEndpoints endpoints = common::endpoints::ServiceEndpoints::deployment();
            // The three service addresses all lead to the one local server, so a request is told
            // apart by its cluster path and not by its host.
            endpoints.serviceApi = {server_.baseUrl(), server_.baseUrl(), server_.baseUrl()};
            endpoints.signIn.production = server_.baseUrl();
            endpoints.signIn.staging = server_.baseUrl();
            // Trusts the local server's own authority and nothing else, so its certificate passes
            // and a connection elsewhere would fail.
            endpoints.trust = platform::http::TlsTrust::only(server_.authority().certificatePem());
            return endpoints;
        }()};
    // The walls made last. A later show replaces them here.
    std::shared_ptr<FakeWalls> walls_;
    // Empty means that no document window is active.
    std::optional<std::int64_t> activeWindow_;
    std::size_t logStart_ = 0;
    ppt::Ref<ppt::Application> app_;
    ppt::Ref<ppt::Presentation> deck_;
    ppt::Ref<ppt::SlideShowWindow> show_;
};

// Follows one show from the open event to its telemetry. The deck's context is made first, since
// the end of the show needs it to check the poll; then come navigation, a slide without a wall,
// and an end whose native call reports failure.
TEST_F(PresentationEventsTest, AShowOfAServiceDeckGetsWallsAndAPlayerUntilItsEnd) {
    makeServiceDeck();
    core::Addin& addin = connect();
    auto bridge = makeBridge();
    onMain([&] { bridge.onPresentationOpen(deck_->unknown()); });
    // The open event registered the deck, so the id can be looked up only after it.
    const std::uint64_t id = registerDeckId();
    tavit::testing::waitUntil(harness_->loop, [&] { return !contexts(addin).empty(); });
    EXPECT_THAT(contexts(addin), ElementsAre(std::pair(id, std::string(kEventUuid))));
    // The poll the show ends on is still active; without anyone to ask, it is deactivated.
    const std::string pollPath =
        "/us1/api/development/events/" + std::string(kEventUuid) + "/polls-v2/poll-1";
    api_.servePoll(
        kEventUuid, "poll-1",
        Reply::json(R"({"uuid":"poll-1","eventUuid":")" + std::string(kEventUuid) +
                    R"(","sectionUuid":"section-1","active":true,"isQuiz":false,"questions":[]})"));
    api_.serveDeactivation(kEventUuid, "poll-1", Reply::json(R"({"uuid":"poll-1","active":false})"));
    IUnknown* window = startShow();
    // Counted after the show has started and before the begin event, so that any difference later
    // is due to the player.
    const ULONG before = show_->RefCount();

    onMain([&] { bridge.onSlideShowBegin(window); });
    ASSERT_EQ(addin.players().count(kFullName), 1U);
    EXPECT_EQ(show_->RefCount(), before + 1) << "the player holds the show's window";
    ASSERT_TRUE(walls_);
    // 960 divided by 540 points.
    EXPECT_EQ(walls_->setup.aspectRatio, 1.7777778f);
    EXPECT_EQ(walls_->setup.nativePresentationId, id);
    EXPECT_THAT(walls_->setup.wallUrl.string(), ::testing::HasSubstr("clusterId=us1"));
    // The walls reach the player through this function, and it must give the very player the
    // controller stores.
    EXPECT_EQ(walls_->setup.player(), addin.players().at(kFullName));
    EXPECT_THAT(wallKeys(addin), ElementsAre(kFullName, std::string(kFullName) + "_presenter"));
    // The player shows the wall once it has read the deck's slides, which may take more turns of the loop.
    tavit::testing::waitUntil(
        harness_->loop, [&] { return walls_->mainShown; }, "the main wall shown");
    EXPECT_THAT(
        logged(Level::debug),
        Contains("Slideshow started for document /Users/p/Deck.pptx. Slide dimensions: 960.0x540.0pt"));
    EXPECT_THAT(logged(Level::info),
                Contains("PresentationPlayer: initialized for presentation /Users/p/Deck.pptx"));

    // Next and previous move the poll's timeline; the walls hear each position.
    onMain([&] { bridge.onSlideShowOnPrevious(window); });
    onMain([&] { bridge.onSlideShowOnNext(window); });
    onMain([&] { bridge.onSlideShowOnPrevious(window); });
    EXPECT_EQ(walls_->main.posts,
              (std::vector<std::pair<std::string, std::int64_t>>{{"256", 1}, {"256", 0}}));
    EXPECT_EQ(walls_->presenter.posts, walls_->main.posts);

    // A slide change onto the Standard slide hides the walls.
    show_->view().Next();
    // The view moves by itself; the player learns about the new slide only through this event.
    onMain([&] { bridge.onSlideShowNextSlide(window); });
    EXPECT_EQ(addin.players().at(kFullName)->currentSlideId(), 257);
    EXPECT_FALSE(walls_->mainShown);

    // Back onto the poll: its end event checks the poll; a failing native end still ends the show.
    show_->view().Previous();
    onMain([&] { bridge.onSlideShowNextSlide(window); });
    // Holds on to the walls in a name of their own for the checks after the show has ended.
    std::shared_ptr<FakeWalls> walls = walls_;
    // A second bridge over the same controller. It still finds the player, because players belong
    // to the controller and not to the bridge that began the show.
    auto failing = makeBridge(PresentationNatives{.onSlideShowEnd = &failingEnd});
    onMain([&] { failing.onSlideShowEnd(deck_->unknown()); });
    EXPECT_TRUE(addin.players().empty());
    EXPECT_EQ(walls->cleanups, 1);
    EXPECT_THAT(wallKeys(addin), IsEmpty());
    // Back at the count taken before the begin event: a player kept alive by a leftover reference
    // would show up here.
    EXPECT_EQ(show_->RefCount(), before) << "the last reference went with the player";
    // The poll is dealt with by a task after the end event returns, so the request has to be
    // waited for. Reading the poll is a different method on this path; the PUT is the one that
    // counts.
    tavit::testing::waitUntil(
        harness_->loop,
        [&] {
            const auto requests = api_.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [&](const auto& r) { return r.method == "PUT" && r.rawPath == pollPath; });
        },
        "the context checked the poll of the slide the show ended on");
    EXPECT_THAT(logged(Level::info),
                Contains("Telemetry: SlideShowEnded: " + std::string(kEventUuid) + ", section section-1"));

    // Both telemetry events carry the show's session id.
    tavit::testing::waitUntil(harness_->loop, [&] { return !sentEvents("element-hidden").empty(); });
    const std::vector<common::Json> shown = sentEvents("element-shown");
    ASSERT_EQ(shown.size(), 1U);
    const common::Json& start = shown[0].at("data");
    EXPECT_EQ(start.at("item_name"), "slideshow-window");
    EXPECT_EQ(start.at("payload_version"), 4);
    EXPECT_EQ(start.at("event_uuid"), kEventUuid);
    EXPECT_EQ(start.at("slideshow_mode"), "fullscreen");
    EXPECT_EQ(start.at("screen_count"), 1);
    const common::Json end = sentEvents("element-hidden")[0].at("data");
    EXPECT_EQ(end.at("payload_version"), 3);
    // The shared entity id is what joins start and end, so both must come from the same player
    // session.
    EXPECT_EQ(end.at("entity_id"), start.at("entity_id"));
    EXPECT_FALSE(end.contains("slideshow_mode"));
}

// Each row takes away one thing a wall needs. The begin event must then leave no player and no
// extra reference on the show's window, and give its reason in the log.
TEST_F(PresentationEventsTest, AShowThatCannotHaveAWallRetainsNothing) {
    // The flags default to true, so a row names the condition it breaks by turning a single one
    // off.
    struct Case {
        const char* name;
        const char* error;  // the controller's text, or the debug line of a deck not of the service
        bool serviceDeck = true;
        bool signedIn = true;
        bool slideShowView = true;
        bool slideOnScreen = true;
        // Whether the extension beside the library is the library's own build's.
        bool ownExtension = true;
    };
    // The order of the rows matters. The section tag is missing in the first one and, once a later
    // row sets it, stays on the deck; the last row's log is read again after the loop.
    const std::vector<Case> cases{
        {"no event section", "Not a Tavit presentation => no need to initialize the Wall.", false},
        {"no sign-in client", "OAuth2 client is not initialized.", true, false},
        {"no slide-show view", "Unable to find slideshow view.", true, true, false},
        {"an extension not the library's own", "Not opening the wall", true, true, true, true, false},
        {"no current slide", "Unable to get current slide ID for slideshow window ", true, true, true, false},
    };
    makeServiceDeck(false);
    registerDeck();
    // A copy, because the loop destroys the harness these endpoints belong to before it makes the
    // next one.
    const common::endpoints::ServiceEndpoints endpoints = harness_->addin().required().endpoints;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness_.emplace(Environment::stage, endpoints);
        // Takes the flag by value, so the stored function does not refer to the loop's row.
        harness_->customize = [this, own = c.ownExtension](core::testing::AddinHarness::Parts& parts) {
            adjust(parts);
            // No extension lies where the web views would load it: none is the library's own.
            if (!own)
                parts.optional.webExtension =
                    updates::LibraryWebExtension{std::string(64, '0'), folder_ / "libTavitWebExtension.so"};
        };
        harness_->signInActor.setMainExecutor(&harness_->loop);
        if (c.serviceDeck)
            deck_->tags().Set("TAVIT_EVENT_SECTION_UUID", "section-1");
        // Without a sign-in the controller is used as made, never connected, so it has no client
        // to ask.
        core::Addin& addin = c.signedIn ? connect() : harness_->addin();
        harness_->windows.clear();
        IUnknown* window = startShow();
        if (!c.slideShowView)
            harness_->windows.clear();
        // The deck has three slides, so one step beyond the third leaves the show without a
        // current slide.
        if (!c.slideOnScreen) {
            show_->view().GotoSlide(*deck_->slides().At(3));
            show_->view().Next();
        }
        const ULONG before = show_->RefCount();
        // Moved behind the connection's own records, so the reason has to come from the begin
        // event itself.
        logStart_ = eventsLogHandler()->records().size();
        auto bridge = makeBridge();
        onMain([&] { bridge.onSlideShowBegin(window); });
        EXPECT_TRUE(addin.players().empty());
        EXPECT_EQ(show_->RefCount(), before);
        const std::vector<std::string> lines = loggedAll();
        // Compared by prefix and over all levels, because a deck not of the service is reported at
        // debug while other reasons are errors.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(c.error);
        })) << ::testing::PrintToString(lines);
        show_->End();
    }
    // The controller's texts name the window by its pointer.
    EXPECT_THAT(logged(Level::error), Contains("Unable to get current slide ID for slideshow window " +
                                               pointerText(show_->dispatch()) + "."));
}

// The name comparison is exact to the letter. Two open decks may differ in case alone, and events
// of one must not move the timeline of the other.
TEST_F(PresentationEventsTest, NavigationReachesOnlyThePlayerOfTheExactFullName) {
    makeServiceDeck();
    registerDeck();
    connect();
    auto bridge = makeBridge();
    IUnknown* window = startShow();
    onMain([&] { bridge.onSlideShowBegin(window); });
    ASSERT_TRUE(walls_);

    // Another deck whose name differs only in case runs a show of its own: it reaches no player.
    auto other = app_->presentations().Add("/Users/p/deck.pptx");
    for (int i = 0; i < 2; ++i)
        other->slides().Append();
    // A show started directly, with no begin event sent, so the controller makes no player for it.
    auto otherShow = app_->StartSlideShow(*other, *other->slides().At(1));
    onMain([&] { bridge.onSlideShowOnNext(otherShow->dispatch()); });
    onMain([&] { bridge.onSlideShowNextSlide(otherShow->dispatch()); });
    EXPECT_THAT(walls_->main.posts, IsEmpty());
    // The event is logged under the name it came with even though no player answers. The line a
    // player writes itself must be absent, which is what the next check looks for.
    EXPECT_THAT(logged(Level::info),
                Contains("PresentationPlayer: OnSlideShowOnNext for presentation /Users/p/deck.pptx"));
    EXPECT_THAT(logged(Level::info),
                Not(Contains(::testing::StartsWith("PresentationPlayer: onSlideShowNextEvent"))));

    // The counterpart: the same event from the right window moves the poll from 0 to 1, so the
    // silence above was not a dead player.
    onMain([&] { bridge.onSlideShowOnNext(window); });
    EXPECT_EQ(walls_->main.posts, (std::vector<std::pair<std::string, std::int64_t>>{{"256", 1}}));
    EXPECT_THAT(logged(Level::info),
                Contains("PresentationPlayer: onSlideShowNextEvent for presentation /Users/p/Deck.pptx"));
    otherShow->End();
    // Ends the show through the bridge, so the player gives up the window before the fixture takes
    // the deck apart.
    onMain([&] { bridge.onSlideShowEnd(deck_->unknown()); });
}

// Sends two events before there is a connection. Their log lines appear at once, but the work
// behind them waits and then runs for both decks.
TEST_F(PresentationEventsTest, EventsBeforeTheGateWaitAndRunInOrder) {
    auto bridge = makeBridge();
    addDocumentWindow(kDocumentWindow, true);
    // Must be set before the open event, since the sidebar belongs to the window active during
    // that call and not to the one active when the waiting work runs.
    activeWindow_ = kDocumentWindow;
    onMain([&] { bridge.onNewPresentation(deck_->unknown()); });
    auto other = app_->presentations().Add("/Users/p/Other.pptx");
    linkToEvent(*other);
    onMain([&] { bridge.onPresentationOpen(other->unknown()); });
    EXPECT_FALSE(harness_->addin().presentationContextManager()) << "nothing runs before the connection";
    EXPECT_THAT(logged(Level::info),
                ElementsAre(::testing::StartsWith("User created a new presentation pres_0x"),
                            ::testing::StartsWith("User opened a presentation pres_0x")));

    core::Addin& addin = connect();
    // The new deck is linked to no event and gets no sidebar, so one pane is the final number.
    tavit::testing::waitUntil(harness_->loop, [&] { return hasPanes(addin, 1); });
    const std::uint64_t deckId =
        std::get<std::uint64_t>(native::g_documents.GetPresentationId(deck_->unknown()));
    const std::uint64_t otherId =
        std::get<std::uint64_t>(native::g_documents.GetPresentationId(other->unknown()));
    // The new deck's context is linked to nothing; the opened one loaded its event.
    EXPECT_THAT(contexts(addin),
                ::testing::UnorderedElementsAre(std::pair(deckId, std::string("-")),
                                                std::pair(otherId, std::string(kEventUuid))));
    // Both waiting events need the manager, and the first to run makes it; the second must find it
    // instead of making another.
    EXPECT_THAT(logged(Level::debug), Contains("Initializing PresentationContextManager...").Times(1));
    EXPECT_THAT(logged(Level::warning), IsEmpty());
    // The opened service deck's sidebar opened in the window active during the open call.
    const auto& pane = addin.taskPaneManager()->taskPanes()[0];
    EXPECT_EQ(pane->windowHash(), kDocumentWindow);
    EXPECT_EQ(pane->presentation(), models::PresentationId{otherId});
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(addin.taskPaneManager()->taskPaneConfig().title, "Tavit (stage)");

    // With the switch off, a service deck opens without a sidebar.
    features::FeatureFlags::AutoOpenSidebar(harness_->defaults()).write(false);
    auto third = app_->presentations().Add("/Users/p/Third.pptx");
    linkToEvent(*third);
    onMain([&] { bridge.onPresentationOpen(third->unknown()); });
    tavit::testing::waitUntil(harness_->loop, [&] { return contexts(addin).size() == 3; });
    // The context can be ready before the sidebar step has had its turn. Running the loop dry
    // gives an unwanted pane the chance to appear before the count is checked.
    harness_->loop.run_until_idle();
    EXPECT_EQ(addin.taskPaneManager()->taskPanes().size(), 1U);
    EXPECT_THAT(logged(Level::info),
                Contains("Auto open Sidebar feature is enabled: Opening Sidebar...").Times(1));
    // TearDown takes out the fixture's deck alone, so decks a test registers itself must leave the
    // registry here.
    native::g_documents.RemovePresentation(third->unknown());
    // Snapshot to compare with after the refused open, which must neither add a context nor
    // replace one.
    const std::map<std::uint64_t, std::string> made = contexts(addin);

    // A second open of the same deck is refused by the registry: nothing but the argument's trace line,
    // no task.
    const auto lines = loggedAll().size();
    onMain([&] { bridge.onPresentationOpen(other->unknown()); });
    EXPECT_EQ(loggedAll().size(), lines + 1);
    EXPECT_THAT(
        logged(Level::trace).back(),
        ::testing::StartsWith("Bridge_OnPresentationOpen(_:) called with args [\"ptrPresentation\": 0x"));
    harness_->loop.run_until_idle();
    EXPECT_EQ(contexts(addin), made);

    native::g_documents.RemovePresentation(other->unknown());
}

// A close may be followed by a final close. Builds without support for the final one must release
// everything at the first; the others keep pane, context and registration until the second.
TEST_F(PresentationEventsTest, TheBuildDecidesWhichCloseReleasesThePresentation) {
    struct Case {
        std::int64_t build;
        bool closeFinalSupported;
    };
    linkToEvent(*deck_);
    // The two builds are neighbours, so the boundary is checked exactly: 24042222 is still old and
    // 24042223 is the first with a final close.
    for (const Case& c : {Case{24042222, false}, Case{24042223, true}}) {
        SCOPED_TRACE(c.build);
        // Set before the new harness makes its controller, because adjust() writes the number into
        // the bundle at that time.
        build_ = c.build;
        const common::endpoints::ServiceEndpoints endpoints = harness_->addin().required().endpoints;
        harness_.emplace(Environment::stage, endpoints);
        harness_->customize = [this](core::testing::AddinHarness::Parts& parts) { adjust(parts); };
        harness_->signInActor.setMainExecutor(&harness_->loop);
        core::Addin& addin = connect();
        ASSERT_EQ(addin.isCloseFinalSupported(), c.closeFinalSupported);
        auto bridge = makeBridge();
        addDocumentWindow(kDocumentWindow, true);
        activeWindow_ = kDocumentWindow;
        onMain([&] { bridge.onPresentationOpen(deck_->unknown()); });
        tavit::testing::waitUntil(harness_->loop, [&] { return hasPanes(addin, 1); });
        EXPECT_EQ(addin.taskPaneManager()->authService(), addin.oAuth2());
        const std::uint64_t id = registerDeckId();
        ASSERT_TRUE(contexts(addin).contains(id));

        onMain([&] { bridge.onPresentationClose(deck_->unknown()); });
        EXPECT_EQ(addin.taskPaneManager()->taskPanes().empty(), !c.closeFinalSupported);
        EXPECT_EQ(contexts(addin).contains(id), c.closeFinalSupported);
        // The native close took the deck out of the registry only for the old builds.
        EXPECT_EQ(std::holds_alternative<HRESULT>(native::g_documents.GetPresentationId(deck_->unknown())),
                  !c.closeFinalSupported);
        // Sent in both rounds. For the old build there is nothing left to release, and the event
        // must cope with that; in either case the deck leaves the registry, so the next round's
        // open is not refused as a second one.
        onMain([&] { bridge.onPresentationCloseFinal(deck_->unknown()); });
        EXPECT_TRUE(addin.taskPaneManager()->taskPanes().empty());
        EXPECT_FALSE(contexts(addin).contains(id));
        EXPECT_TRUE(std::holds_alternative<HRESULT>(native::g_documents.GetPresentationId(deck_->unknown())));
        harness_->windows.clear();
    }
}

TEST_F(PresentationEventsTest, AFailingCloseStillReleasesThePresentationAndSaysWhere) {
    std::uint64_t id = 0;
    // Goes straight to the native open, so the deck is registered without any work by the
    // controller.
    ASSERT_EQ(Bridge_OnPresentationOpenNative(deck_->unknown(), &id), S_OK);
    ASSERT_FALSE(harness_->addin().isCloseFinalSupported()) << "this build releases on the first close";
    auto bridge = makeBridge(PresentationNatives{.findPresentation = &throwingFind});
    // The lookup throws before the release, yet the native close must still run; otherwise the
    // deck would stay registered after PowerPoint has let it go.
    onMain([&] { bridge.onPresentationClose(deck_->unknown()); });
    EXPECT_TRUE(std::holds_alternative<HRESULT>(native::g_documents.GetPresentationId(deck_->unknown())))
        << "the native close ran";
    // Fails in the same way. The two errors, in this order, show that each entry point names
    // itself and not the shared code beneath it.
    onMain([&] { bridge.onPresentationCloseFinal(deck_->unknown()); });
    EXPECT_THAT(logged(Level::error), ElementsAre("Unexpected failure in Bridge_OnPresentationClose.",
                                                  "Unexpected failure in Bridge_OnPresentationCloseFinal."));
}

TEST_F(PresentationEventsTest, WithoutASignInClientNoContextIsMadeAndTheReleaseSaysSo) {
    linkToEvent(*deck_);
    harness_->customize = [this](core::testing::AddinHarness::Parts& parts) {
        // adjust() installs the sign-in feature, so it has to run before the reset that takes the
        // feature away again.
        adjust(parts);
        parts.optional.features.get<core::SignInFeature>().reset();
    };
    core::Addin& addin = harness_->addin();
    // Connects without connect(), which would store a sign-in first. The connection still
    // completes, so the events run at once and meet the missing client.
    harness_->scope.spawn(harness_->loop, runConnection(&addin));
    tavit::testing::waitUntil(harness_->loop, [&] { return addin.addinConnection().isConnected(); });
    auto bridge = makeBridge();
    addDocumentWindow(kDocumentWindow, true);
    activeWindow_ = kDocumentWindow;
    // A second round shows that the failure is not remembered: the same two errors must come
    // again.
    for (int i = 0; i < 2; ++i) {
        // Marks each round anew, since ElementsAre would otherwise see the errors of both.
        logStart_ = eventsLogHandler()->records().size();
        onMain([&] { bridge.onPresentationOpen(deck_->unknown()); });
        // Every event tries again, and none goes on to the sidebar.
        EXPECT_THAT(
            logged(Level::error),
            ElementsAre("Unable to initialize PresentationContextManager: OAuth2 service is not initialized",
                        "Presentation context manager is not initialized."));
        EXPECT_FALSE(addin.presentationContextManager());
        EXPECT_FALSE(addin.taskPaneManager());
        // Besides its log lines, this takes the deck out of the registry, without which the second
        // open would be refused.
        onMain([&] { bridge.onPresentationClose(deck_->unknown()); });
        EXPECT_THAT(logged(Level::info), Contains("TaskPaneManager is not initialized."));
        EXPECT_THAT(logged(Level::info), Contains("PresentationContextManager is not initialized."));
    }
}

TEST_F(PresentationEventsTest, TheSelectionReachesThePresentationsSidebar) {
    linkToEvent(*deck_);
    core::Addin& addin = connect();
    auto bridge = makeBridge();
    addDocumentWindow(kDocumentWindow, true);
    activeWindow_ = kDocumentWindow;
    onMain([&] { bridge.onPresentationOpen(deck_->unknown()); });
    tavit::testing::waitUntil(harness_->loop, [&] { return hasPanes(addin, 1); });
    // A reference into the open pane, so it is good only as long as that pane stays; no close
    // event is sent in this test.
    sidebar::SidebarModel& model = addin.taskPaneManager()->taskPanes()[0]->model();
    const std::string id = hex(registerDeckId());
    // The slides come after the open, with ids 256 to 258, so position 2 is slide 257.
    for (int i = 0; i < 3; ++i)
        deck_->slides().Append();
    // Gives the natives the application, which the selection event needs to find the active
    // presentation. The texts it fills in belong to the caller and are freed here; the
    // disconnection at the end of the test is the counterpart.
    HostInfoResult info{};
    ASSERT_EQ(Bridge_OnConnectionNative(app_->unknown(), &info), S_OK);
    for (char* text : {info.name, info.version, info.build})
        std::free(text);
    app_->SetActivePresentation(deck_.get());

    struct Case {
        const char* name;
        std::vector<std::int32_t> selected;
        std::optional<std::string> slideId;  // the sidebar's afterwards
        Level level;
        std::string text;
    };
    // The rows build on each other: "several slides" expects the 257 left by the row before it,
    // which shows that such a selection is ignored and not cleared.
    const std::vector<Case> cases{
        {"one slide",
         {2},
         "257",
         Level::info,
         "Bridge_OnSlideSelectionChanged: current slide 257 in presentation " + id},
        {"several slides",
         {1, 2},
         "257",
         Level::trace,
         "Bridge_OnSlideSelectionChanged: multiple slides selected. Ignoring selection."},
        {"none",
         {},
         std::nullopt,
         Level::info,
         "Bridge_OnSlideSelectionChanged: current slide (none selected) in presentation " + id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ppt::Ref<ppt::Slide>> slides;
        for (std::int32_t position : c.selected)
            slides.push_back(ppt::Ref<ppt::Slide>::Retain(deck_->slides().At(position)));
        auto range = ppt::Make<ppt::SlideRange>(std::move(slides));
        onMain([&] { bridge.onSlideSelectionChanged(range->unknown()); });
        EXPECT_EQ(model.slideId.get(), c.slideId);
        EXPECT_THAT(logged(c.level), Contains(c.text));
    }

    // A selection in a presentation the registry does not know changes no sidebar.
    model.slideId.set("257");
    // Added to the application but never opened through an event, so the registry has no id for
    // it.
    auto other = app_->presentations().Add("/Users/p/Other.pptx");
    app_->SetActivePresentation(other.get());
    // An empty selection would clear the slide of a known deck, as the last row showed, so the 257
    // below proves that the event stopped early.
    auto range = ppt::Make<ppt::SlideRange>(std::vector<ppt::Ref<ppt::Slide>>{});
    onMain([&] { bridge.onSlideSelectionChanged(range->unknown()); });
    EXPECT_EQ(model.slideId.get(), "257");
    EXPECT_THAT(logged(Level::warning),
                Contains("Bridge_OnSlideSelectionChanged: unable to find a presentation object. "
                         "HRESULT=DM_E_PRESENTATION_NOT_FOUND (0x80040301)"));
    // Makes the fixture's deck active again before the local deck goes out of scope.
    app_->SetActivePresentation(deck_.get());
    Bridge_OnDisconnectionNative();
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
