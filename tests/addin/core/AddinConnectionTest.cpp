#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "../panes/FakePaneServices.h"
#include "AddinTestSupport.h"
#include "LogCaptureInstall.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::core {
namespace {

using common::environment::Environment;
using standins::service::Reply;

TEST(AddinConnectionValues, PhasedGroupAndLoadTimeText) {
    // The group is a fixed function of the identifier; an empty one falls into group 0.
    const std::vector<std::pair<std::string, std::int64_t>> groups{
        {"abc", 6}, {"", 0}, {"00000000-0000-0000-0000-000000000000", 1}};
    for (const auto& [id, group] : groups)
        EXPECT_EQ(Addin::phasedUpdateGroup(id), group) << id;
    // Every byte counts as unsigned: a negative char would make the remainder negative.
    EXPECT_GE(Addin::phasedUpdateGroup("\xff\xfe"), 0);

    // Rounds to whole milliseconds, with halves going up, and keeps one decimal in the text. 812.5
    // is the telling row: rounding halves to the even neighbour would give 812.0.
    const std::vector<std::pair<double, std::string>> times{
        {812.46, "812.0"}, {812.5, "813.0"}, {0.4, "0.0"}, {1999.5, "2000.0"}};
    for (const auto& [ms, text] : times)
        EXPECT_EQ(Addin::loadTimeText(ms), text) << ms;
}

// Makes the URL form of Base64 that the parts of an identity token use: two characters replaced
// and the padding cut off. The text "a" encodes to "YQ==" and comes out as "YQ".
std::string base64url(const std::string& text) {
    std::string encoded = platform::base64::encode(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    // Removes everything from the first padding sign on. Without padding the search ends at the
    // end of the text and the erased range is empty.
    encoded.erase(std::find(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

platform::async::Task<void> connect(Addin* addin) {
    // Named values: gcc 12 destroys a temporary argument of an awaited coroutine call twice.
    config::AddinInitializer init = addin->initializer();
    // These values come back in the checks: the version and build in the log line, and in the load
    // event as pp_version, a string, and pp_build, an integer.
    HostInformation host{"PowerPoint", "16.92", "24120731"};
    co_await Addin::onConnection(addin, std::move(init), std::move(host),
                                 AddinRuntimeContext::bundleLastKnownGood);
}

// Waits at the gate and looks at the add-in the moment it gets through. Looking from inside the
// task matters: a check made later by the test could not tell whether the client was there in
// time.
platform::async::Task<void> afterGate(Addin* addin, bool* sawTelemetryClient, bool* ran) {
    co_await addin->addinConnection().waitUntilConnected();
    *sawTelemetryClient = addin->telemetryClient() != nullptr;
    *ran = true;
}

// Asks the updater for its fields, which takes an await, and copies the flags out. The pointers
// refer to locals of the caller, who has to wait for done before returning.
platform::async::Task<void> readFlags(Addin* addin, std::optional<updates::AccountFeatureFlags>* flags,
                                      bool* done) {
    const updates::AddinUpdater::Fields fields = co_await addin->updater()->fields();
    *flags = fields.featureFlags;
    *done = true;
}

// The eight custom keys of the load event and the JSON type each must have.
void expectLoadEventCustomData(const common::Json& data, const std::string& where) {
    SCOPED_TRACE(where);
    // These keys belong to the event itself. They are set aside so that what remains can be
    // compared exactly.
    const std::set<std::string> own{"application", "x_client_id", "payload_version", "component", "status"};
    std::set<std::string> extra;
    for (const auto& [key, value] : data.items()) {
        if (!own.count(key))
            extra.insert(key);
    }
    // Comparing whole sets catches a surplus key as well as a missing one.
    EXPECT_EQ(extra, (std::set<std::string>{"addin_crashed", "architecture", "elapsed_time", "sentry_crashed",
                                            "os_culture", "os_version", "pp_build", "pp_version"}));
    EXPECT_TRUE(data.at("addin_crashed").is_boolean());
    EXPECT_EQ(data.at("addin_crashed"), false);
    EXPECT_TRUE(data.at("sentry_crashed").is_boolean());
    EXPECT_EQ(data.at("sentry_crashed"), false);
    EXPECT_EQ(data.at("architecture"), "arm64");
    // The type is checked on its own because JSON numbers compare by value: 812.0 would equal 812
    // in the next line.
    EXPECT_TRUE(data.at("elapsed_time").is_number_integer());
    // The start and end times the fixture supplies are 812.46 ms apart, sent here as a whole
    // number.
    EXPECT_EQ(data.at("elapsed_time"), 812);
    EXPECT_EQ(data.at("os_version"), "15.1.0");
    EXPECT_EQ(data.at("os_culture"), "en-US");
    EXPECT_TRUE(data.at("pp_build").is_number_integer());
    EXPECT_TRUE(data.at("pp_version").is_string());
}

// The object holding the load event's custom data inside a written or sent event, or null.
const common::Json* loadEventData(const common::Json& value) {
    // Recognises the data by its "elapsed_time" key, so the search does not depend on how deep an
    // envelope wraps it. The returned pointer leads into the value passed in and is valid only as
    // long as that value is.
    if (value.is_object() && value.contains("elapsed_time"))
        return &value;
    // Objects and arrays are searched depth first; plain values end the branch.
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (const common::Json* found = loadEventData(item))
                return found;
        }
    }
    return nullptr;
}

// The load event's custom data as the telemetry file under `root` holds it: each record is a header line,
// the event's JSON and a blank line.
std::optional<common::Json> loadEventInFile(const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Other files may lie in the same folder, so only regular files with "telemetry" in their
        // name are read.
        if (!entry.is_regular_file() ||
            entry.path().filename().string().find("telemetry") == std::string::npos)
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string all = text.str();
        for (std::size_t start = 0; start < all.size();) {
            // A last record without a blank line after it ends with the text: the failed search
            // gives the largest possible number, and the minimum turns that into the size. The
            // next start then lies past the end and stops the loop.
            const std::size_t end = std::min(all.find("\n\n", start), all.size());
            const std::string record = all.substr(start, end - start);
            start = end + 2;
            // The JSON begins after the header line. A piece with no line break in it has no JSON
            // yet and is skipped.
            const std::size_t json = record.find('\n');
            if (json == std::string::npos)
                continue;
            // The file may be read while it is still being written, so a half-written record must
            // not throw. With exceptions off the parser returns a discarded value, which is passed
            // over.
            const common::Json parsed = common::Json::parse(record.substr(json + 1), nullptr, false);
            // Copies the data out, since the pointer leads into a value that ends with this round
            // of the loop.
            if (const common::Json* data = parsed.is_discarded() ? nullptr : loadEventData(parsed))
                return *data;
        }
    }
    return std::nullopt;
}

// The controller's sequence against the service stand-in: logs captured, a memory keychain that may
// hold a stored sign-in, telemetry files in the harness's folder.
class AddinConnectionTest : public ::testing::Test {
  protected:
    AddinConnectionTest() {
        // Ties the sign-in actor to this fixture's loop. The destructor has to undo it before the
        // harness goes.
        harness_.signInActor.setMainExecutor(&harness_.loop);
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-conn-XXXXXX").string();
        // mkdtemp writes the folder's final name over the X characters in place, which is why it
        // gets the string's own writable buffer.
        logsRoot_ = ::mkdtemp(pattern.data());
        // Accepts telemetry with an empty reply. The requests stay recorded in the server, where
        // the tests find the load event.
        server_.on("POST", "/eu1/api/development/telemetry",
                   [](const standins::service::RecordedRequest&) { return Reply::withStatus(204); });
        // The harness keeps this function and passes it the parts to alter. A test that needs more
        // puts its own function in its place and calls this one first.
        harness_.customize = [this](testing::AddinHarness::Parts& parts) { adjust(parts); };
    }
    void adjust(testing::AddinHarness::Parts& parts) {
        // No computer identifier is registered, which is why the tests see the all-zero one.
        parts.optional.registeredComputerId = [] { return std::optional<std::string>(); };
        int calls = 0;
        // The first reading is the start and each later one the end: 1001.06246 - 1000.25 =
        // 0.81246 s, or 812.46 ms. The counter lives inside the lambda, so a copy of it counts by
        // itself from the value it had when copied.
        parts.required.absoluteTime = [calls]() mutable { return calls++ == 0 ? 1000.25 : 1001.06246; };
        parts.optional.logsRoot = logsRoot_;
        // Hands over the same keychain that storeSignIn() fills, so a sign-in stored beforehand is
        // what the add-in finds.
        parts.optional.features.get<SignInFeature>().emplace(
            harness_.signIn(io_, keychain_, notifications_, Environment::stage));
    }
    ~AddinConnectionTest() override {
        harness_.signInActor.setMainExecutor(nullptr);
        std::error_code ignored;
        // The form with an error code does not throw for a file system error, which matters in a
        // destructor.
        std::filesystem::remove_all(logsRoot_, ignored);
    }

    // Static because it runs while harness_ is being initialised, before the fixture's constructor
    // body; it needs only the server passed in.
    static common::endpoints::ServiceEndpoints endpoints(const standins::service::ServiceStandIn& server) {
        common::endpoints::ServiceEndpoints endpoints = common::endpoints::ServiceEndpoints::deployment();
        endpoints.serviceApi = {server.baseUrl(), server.baseUrl(), server.baseUrl()};
        endpoints.signIn.production = server.baseUrl();
        endpoints.signIn.staging = server.baseUrl();
        endpoints.trust = platform::http::TlsTrust::only(server.authority().certificatePem());
        return endpoints;
    }

    // Leaves a sign-in in the keychain as an earlier run would have done, using a separate client
    // that is gone afterwards. Call it before the connection starts, since the sequence reads the
    // keychain. The claims decide the case: "sub" names the user and "cluster_id" says where to
    // fetch flags.
    void storeSignIn(const std::string& claims) {
        services::TavitOAuth2Context context{.main = harness_.loop,
                                             .notifications = notifications_,
                                             .clocks = {harness_.clocks, harness_.signInActor.clock()}};
        context.environment = Environment::stage;
        context.keychain = keychain_;
        context.workspace = std::make_shared<platform::workspace::RecordingWorkspace>();
        auto client = services::TavitForMacOAuth2Client::make(harness_.signInActor, {}, context);
        client->clientConfig.refreshToken = "RT-1";
        client->clientConfig.accessToken = "AT-1";
        // An unsigned token: header, claims and an empty signature, which is why it ends with a
        // dot.
        client->clientConfig.idToken = base64url(R"({"alg":"none"})") + "." + base64url(claims) + ".";
        client->storeTokensToKeychain();
    }

    // Compares the whole message and the exact level; a message that merely contains the text does
    // not count.
    bool logged(platform::log::Level level, const std::string& message) const {
        for (const auto& record : log_->records()) {
            if (record.level == level && record.message == message)
                return true;
        }
        return false;
    }

    // Turns the coroutine's answer into a plain return value by running the loop until it is done.
    // An empty result means that the updater holds no flags.
    std::optional<updates::AccountFeatureFlags> updaterFlags() {
        std::optional<updates::AccountFeatureFlags> flags;
        bool done = false;
        harness_.scope.spawn(harness_.loop, readFlags(&harness_.addin(), &flags, &done));
        tavit::testing::waitUntil(harness_.loop, [&] { return done; });
        return flags;
    }

    standins::service::ServiceStandIn server_;
    // Serves the routes below the us1 prefix. Telemetry goes to eu1 in these tests, so it does not
    // show up in this object's requests.
    standins::service::ServiceApiRoutes api_{server_, "/us1/api/development/"};
    platform::http::IoThread io_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>(platform::log::Level::debug);
    const platform::log::ScopedLogCapture logCapture_{log_};
    std::shared_ptr<platform::keychain::MemoryKeychain> keychain_ =
        std::make_shared<platform::keychain::MemoryKeychain>();
    platform::notifications::NotificationCenter notifications_;
    std::filesystem::path logsRoot_;
    // Declared last because it is built from server_ and its parts refer to the members above. It
    // is therefore also the first to be destroyed, while those still exist.
    testing::AddinHarness harness_{Environment::stage, endpoints(server_)};
};

// The crash reporter's two flags of the run before: each has its warning, in this order, and its key in
// the load event.
TEST_F(AddinConnectionTest, BothCrashFlagsAreWarnedAboutAndSentWithTheLoadEvent) {
    // Takes a copy of the fixture's function before replacing it. Calling harness_.customize from
    // inside the new function would call the new one again.
    const auto base = harness_.customize;
    harness_.customize = [base](testing::AddinHarness::Parts& parts) {
        base(parts);
        parts.optional.features.get<CrashReportingFeature>().emplace(
            CrashReportingFeature{std::make_shared<platform::crash::CrashReporter>(), [] {
                                      return CrashFlags{true, true};
                                  }});
    };
    Addin& addin = harness_.addin();
    harness_.scope.spawn(harness_.loop, connect(&addin));
    common::Json sent;
    // The load event is posted in the background, so the loop is turned until the server has it.
    // The value is null until a telemetry body has been parsed.
    tavit::testing::waitUntil(harness_.loop, [&] {
        for (const auto& request : server_.requests()) {
            if (request.path == "/eu1/api/development/telemetry")
                sent = common::Json::parse(request.body);
        }
        return sent.is_object();
    });
    std::vector<std::string> warnings;
    for (const auto& record : log_->records()) {
        // The filter ignores other warnings, and the comparison below then fixes both the texts
        // and their order.
        if (record.level == platform::log::Level::warning && record.message.starts_with("Detected crash"))
            warnings.push_back(record.message);
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"Detected crash in Sentry SDK in previous app run.",
                                                  "Detected crash in Tavit Add-in in previous app run."}));
    // The outer "data" belongs to the envelope and the inner one holds the event's own fields.
    const common::Json& data = sent.at("data").at("data");
    EXPECT_EQ(data.at("addin_crashed"), true);
    EXPECT_EQ(data.at("sentry_crashed"), true);
}

TEST_F(AddinConnectionTest, WithoutRegistryRowOrSignInTheLoadEventCarriesTheZeroIdAfterTheGateOpens) {
    Addin& addin = harness_.addin();
    bool sawTelemetryClient = false;
    bool ranAfterGate = false;
    // Spawned ahead of the connection, so the task is already waiting while the sequence runs.
    harness_.scope.spawn(harness_.loop, afterGate(&addin, &sawTelemetryClient, &ranAfterGate));
    harness_.scope.spawn(harness_.loop, connect(&addin));
    tavit::testing::waitUntil(harness_.loop, [&] { return ranAfterGate; });
    EXPECT_TRUE(sawTelemetryClient) << "the waiting task ran before the sequence ended";

    const std::string zero = "00000000-0000-0000-0000-000000000000";
    EXPECT_TRUE(logged(platform::log::Level::info, "Computer identifier is " + zero));
    // These messages are compared in full: the runtime comes from the context passed by connect(),
    // the version and build from its host values.
    EXPECT_TRUE(
        logged(platform::log::Level::info, "Add-in runtime is bundle, source is LastKnownGoodState."));
    EXPECT_TRUE(logged(platform::log::Level::info, "Microsoft PowerPoint version 16.92 (24120731)"));
    // 812.46 ms rounded to a whole number, then written with one decimal.
    EXPECT_TRUE(logged(platform::log::Level::debug, "Loading the addin took 812.0 ms."));
    EXPECT_FALSE(
        logged(platform::log::Level::warning, "Detected crash in Tavit Add-in in previous app run."));
    EXPECT_EQ(addin.telemetryClient()->trackingEventsUserData().computerId, zero);
    EXPECT_FALSE(addin.telemetryClient()->trackingEventsCommonData().userUuid);

    // The gate opens without waiting for the event to reach the server, so its arrival needs a
    // wait of its own.
    tavit::testing::waitUntil(harness_.loop, [&] {
        for (const auto& request : server_.requests()) {
            if (request.path == "/eu1/api/development/telemetry")
                return true;
        }
        return false;
    });
    common::Json sent;
    for (const auto& request : server_.requests()) {
        if (request.path == "/eu1/api/development/telemetry")
            sent = common::Json::parse(request.body);
    }
    // Prints the whole event on failure; the default "" keeps a missing key from throwing here.
    ASSERT_EQ(sent.value("event", ""), "initialization") << sent.dump();
    expectLoadEventCustomData(sent.at("data").at("data"), "sent to the telemetry route");
    EXPECT_EQ(sent.at("data").at("user_data").at("computer_id"), zero);
    EXPECT_TRUE(api_.requests().empty()) << "no sign-in, no flags";

    // The file destination holds the same event, with the same keys and types.
    std::optional<common::Json> written;
    // The condition stores what it finds, so the record that ended the wait is the one checked
    // below.
    tavit::testing::waitUntil(harness_.loop,
                              [&] { return (written = loadEventInFile(logsRoot_)).has_value(); });
    expectLoadEventCustomData(*written, "written to the telemetry file");
}

// The disconnection stops the calls of every sidebar's page before it turns the main loop: a call posted
// before it is never answered.
TEST_F(AddinConnectionTest, TheDisconnectionStopsTheCallsOfTheSidebarsPagesBeforeAnyMoreWork) {
    panes::testing::FakePaneServices fakes;
    const auto base = harness_.customize;
    harness_.customize = [&](testing::AddinHarness::Parts& parts) {
        base(parts);
        parts.optional.features.get<SidebarsFeature>().emplace(
            SidebarsFeature{fakes.services(harness_.loop, harness_.scope, harness_.loop.clock())});
    };
    Addin& addin = harness_.addin();
    bool sawTelemetryClient = false;
    bool connected = false;
    harness_.scope.spawn(harness_.loop, afterGate(&addin, &sawTelemetryClient, &connected));
    harness_.scope.spawn(harness_.loop, connect(&addin));
    tavit::testing::waitUntil(harness_.loop, [&] { return connected; });
    // Presses the sidebar button once the add-in is connected. That makes a web view, whose page
    // then takes part in the test.
    harness_.scope.spawn(harness_.loop,
                         Addin::onControlAction(&addin, 0x2a, "TavitSidebarButton", std::int64_t{0x1f}));
    tavit::testing::waitUntil(harness_.loop, [&] { return !fakes.webViews.empty(); });
    auto& page = fakes.webViews[0]->controller;
    // A first call that does get its answer. Without it, the silence after the second call could
    // just as well come from a page that never answered at all.
    const std::size_t answered = page.post("getCurrentSlideId", webview::testing::serviceFrame(), "");
    tavit::testing::waitUntil(harness_.loop, [&] { return page.reply(answered).has_value(); });

    // The loop is not turned between this call and the disconnection, so the call is still pending
    // when the calls are stopped.
    const std::size_t posted = page.post("getCurrentSlideId", webview::testing::serviceFrame(), "");
    addin.onDisconnection();
    // Gives any leftover work the chance to answer; the check below means something only after
    // this.
    harness_.loop.run_until_idle();
    EXPECT_FALSE(page.reply(posted).has_value());
}

TEST_F(AddinConnectionTest, APresentationTaskQueuedDuringTheSequenceRunsOnlyAfterTheGateOpens) {
    // With a user and a cluster the sequence also has to fetch flags, which keeps it busy long
    // enough for a task to be queued in the middle.
    storeSignIn(R"({"sub":"user-1","cluster_id":"us1"})");
    api_.serveFeatureFlags("user-1", Reply::json(R"({"experienceId":"x","flags":{"a":{"value":true}}})"));
    Addin& addin = harness_.addin();
    harness_.scope.spawn(harness_.loop, connect(&addin));
    // Mid-sequence: the sign-in client is made, the flags are not fetched yet.
    tavit::testing::waitUntil(harness_.loop, [&] { return addin.oAuth2() != nullptr; });
    // Fatal because the test proves nothing if the gate is open already: the task would then not
    // have been queued during the sequence.
    ASSERT_FALSE(addin.addinConnection().isConnected());
    bool sawTelemetryClient = false;
    bool ran = false;
    harness_.scope.spawn(harness_.loop, afterGate(&addin, &sawTelemetryClient, &ran));
    tavit::testing::waitUntil(harness_.loop, [&] { return ran; });
    EXPECT_TRUE(addin.addinConnection().isConnected());
    EXPECT_TRUE(sawTelemetryClient);
    EXPECT_EQ(api_.requests().size(), 1U) << "the flags were fetched before the waiting task ran";
}

TEST_F(AddinConnectionTest, TheUpdaterOutlivingTheControllerKeepsASoundTelemetrySink) {
    Addin& addin = harness_.addin();
    harness_.scope.spawn(harness_.loop, connect(&addin));
    tavit::testing::waitUntil(harness_.loop, [&] { return addin.addinConnection().isConnected(); });
    // A weak reference, so that the test itself does not keep the client alive. The updater is
    // held by a strong one and therefore outlives the controller.
    std::weak_ptr<common::telemetry::TelemetryClient> telemetry = addin.telemetryClient();
    std::shared_ptr<updates::AddinUpdater> updater = addin.updater();
    // The library's disconnection destroys the controller while tasks may still hold the updater; the
    // sink's reference to the gone telemetry client must stay a valid, expired one (under AddressSanitizer
    // a reference count released twice shows here).
    harness_.loop.close();
    // The loop is closed first and the scope after it, so no spawned task still uses the add-in
    // when it is destroyed.
    harness_.scope.close();
    harness_.destroyAddin();
    EXPECT_TRUE(telemetry.expired());
    // Releases the test's own hold on the updater after the controller has gone, the order of
    // destruction this test is about.
    updater.reset();
    EXPECT_TRUE(telemetry.expired());
}

// Forgets the sign-in on the OAuth2 actor, as a page's sign-out does, and says when it is done.
platform::async::Task<void> forgetOnActor(std::shared_ptr<services::TavitForMacOAuth2Client> client,
                                          std::promise<void>* done) {
    // The tokens are touched on the actor's executor, not on the caller's thread. Taking the
    // client as a shared pointer by value keeps it alive until the coroutine ends.
    co_await platform::async::switch_to(client->actor().executor());
    client->forgetTokens();
    // Comes last, since the test goes on to read the results once the future is ready.
    done->set_value();
}

TEST_F(AddinConnectionTest, TheSignInOutlivingTheControllerFindsNoTelemetryClient) {
    // A stored user is needed for the add-in to have a signed-in client. Without a cluster no
    // flags are fetched.
    storeSignIn(R"({"sub":"user-1"})");
    Addin& addin = harness_.addin();
    harness_.scope.spawn(harness_.loop, connect(&addin));
    tavit::testing::waitUntil(harness_.loop, [&] { return addin.addinConnection().isConnected(); });
    std::shared_ptr<services::TavitForMacOAuth2Client> client = addin.oAuth2();
    std::weak_ptr<common::telemetry::TelemetryClient> telemetry = addin.telemetryClient();
    ASSERT_TRUE(client);
    harness_.loop.close();
    harness_.scope.close();
    harness_.destroyAddin();
    EXPECT_TRUE(telemetry.expired());

    // Forgetting the sign-in clears the telemetry client's user: with the controller gone, there is none
    // to clear (under AddressSanitizer a read of the gone controller shows here).
    bool deleted = false;
    // The flag is set on the actor's side and read here only after the future is ready, which puts
    // the two in order.
    const platform::notifications::ObserverToken observer =
        notifications_.add_observer(std::string(services::kAuthorizationDeleted), client.get(),
                                    [&](const platform::notifications::Notification&) { deleted = true; });
    std::promise<void> done;
    // The harness's loop and scope are closed by now, so the task runs on the actor's own scope
    // and executor.
    client->actor().scope().spawn(client->actor().executor(), forgetOnActor(client, &done));
    // Waits with a limit, so that a task that never finishes fails the test here and does not
    // block it.
    ASSERT_EQ(done.get_future().wait_for(tavit::testing::kWaitLimit), std::future_status::ready);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(client->authorizedUser());
}

TEST_F(AddinConnectionTest, AStoredSignInWithAClusterFetchesFlagsAndHandsThemToTheUpdater) {
    storeSignIn(R"({"sub":"user-1","cluster_id":"us1"})");
    api_.serveFeatureFlags("user-1", Reply::json(R"({"experienceId":"x","flags":{"a":{"value":true}}})"));
    Addin& addin = harness_.addin();
    harness_.scope.spawn(harness_.loop, connect(&addin));
    tavit::testing::waitUntil(harness_.loop, [&] { return addin.addinConnection().isConnected(); });
    // The user comes from the token's "sub" claim alone.
    EXPECT_EQ(addin.telemetryClient()->trackingEventsCommonData().userUuid,
              std::optional<std::string>("user-1"));
    // Exactly one request, and already made when the gate opens: fetching the flags is part of the
    // sequence and not something that follows it.
    ASSERT_EQ(api_.requests().size(), 1U);
    ASSERT_TRUE(addin.userFeatures()->featureFlags());
    const std::optional<updates::AccountFeatureFlags> flags = updaterFlags();
    ASSERT_TRUE(flags);
    // The reply nests each value in an object, {"a":{"value":true}}; the updater receives it as
    // the plain pair a and true.
    EXPECT_EQ(*flags, (updates::AccountFeatureFlags{{"a", true}}));
}

TEST_F(AddinConnectionTest, AStoredSignInWithoutAClusterFetchesNothing) {
    storeSignIn(R"({"sub":"user-1"})");
    // The route is served although it must not be used: a fetch made by mistake would then succeed
    // and hand flags to the updater, and both checks at the end would notice.
    api_.serveFeatureFlags("user-1", Reply::json(R"({"experienceId":"x","flags":{"a":{"value":true}}})"));
    Addin& addin = harness_.addin();
    harness_.scope.spawn(harness_.loop, connect(&addin));
    tavit::testing::waitUntil(harness_.loop, [&] { return addin.addinConnection().isConnected(); });
    // The missing cluster affects the flags only; telemetry still knows the user.
    EXPECT_EQ(addin.telemetryClient()->trackingEventsCommonData().userUuid,
              std::optional<std::string>("user-1"));
    EXPECT_TRUE(api_.requests().empty());
    EXPECT_FALSE(updaterFlags());
}

}  // namespace
}  // namespace tavit::addin::core
