#include "tavit/addin/core/PresentationContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "../oauth2/OAuth2TestSupport.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/base64/Base64.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/Wait.h"
#include "tavit/view/Alert.h"

namespace tavit::addin::core {
namespace {

using namespace std::chrono_literals;
using common::environment::Environment;
using models::PresentationId;
using oauth2::OAuth2Actor;
using services::TavitPowerPointAddinOAuth2Client;
using standins::service::Reply;
using ContextPtr = std::shared_ptr<PresentationContext>;

constexpr const char* kExchange = "urn:ietf:params:oauth:grant-type:token-exchange";

// Turns standard base64 into the URL form used in JSON Web Tokens: `+` and `/` are swapped for `-`
// and `_`, and everything from the first `=` on is cut. The text "a" encodes to "YQ==" and comes
// out as "YQ"; without padding, `find` returns the end and nothing is erased.
std::string encodeBase64Url(const std::string& text) {
    std::string encoded = platform::base64::encode(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(std::find(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

// A signed-in user of the cluster "us1".
const std::string kIdToken = encodeBase64Url(R"({"alg":"none"})") + "." +
                             encodeBase64Url(R"({"sub":"user-1","cluster_id":"us1"})") + ".";

// Hops to the actor's executor before calling `work`. `work` is taken by value so that it lives in
// the coroutine frame across the hop; `actor` is a reference and must outlive the task.
template <typename T>
platform::async::Task<T> onActor(OAuth2Actor& actor, std::function<T()> work) {
    co_await platform::async::switch_to(actor.executor());
    co_return work();
}

// Gives a task without a result a value to look at: an exception from `task` leaves at the
// `co_await`, so `true` means that it ran to its end.
platform::async::Task<bool> finished(platform::async::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// Answers a modal alert at once with the preset `answer`, the index of a button or nothing for a
// dismissed alert, and keeps the alert so that its text can be checked.
class ScriptedAlerts final : public platform::view::AlertPresenter {
  public:
    std::optional<std::size_t> run_modal(const platform::view::Alert& alert) override {
        shown.push_back(alert);
        return answer;
    }
    std::optional<std::size_t> answer;
    std::vector<platform::view::Alert> shown;
};

// Builds the service's JSON for a poll. `isQuiz` and the number of questions decide the noun the
// user is asked about: the tests expect "quiz" with the flag set, "poll" for one question and
// "survey" for two.
std::string pollJson(const std::string& uuid, const std::string& eventUuid, bool active, bool isQuiz,
                     int questions) {
    nlohmann::json poll = {{"uuid", uuid},        {"eventUuid", eventUuid},
                           {"sectionUuid", "s1"}, {"active", active},
                           {"isQuiz", isQuiz},    {"questions", nlohmann::json::array()}};
    for (int i = 0; i < questions; ++i) {
        poll["questions"].push_back({{"uuid", "q" + std::to_string(i)}, {"pollUuid", uuid}});
    }
    return poll.dump();
}

// `loop_`, `scope_` and `actor_` come from the base fixture and therefore outlive every member
// declared here.
class PresentationContextTest : public oauth2::testing::OAuth2Test {
  protected:
    PresentationContextTest() {
        routes_.install(server_);
        actor_.setMainExecutor(&loop_);

        services::TavitOAuth2Context oauth2{
            .main = loop_, .notifications = notifications_, .clocks = {clocks_, actor_.clock()}};
        oauth2.environment = Environment::stage;
        oauth2.signIn = {"https://auth.invalid/", server_.baseUrl() + "/", "https://auth2.invalid/",
                         "https://auth3.invalid/"};
        oauth2.serviceApi = {"https://api.example.com", "https://api-stage.example.com",
                             "https://api-test.example.com"};
        oauth2.keychain = std::make_shared<platform::keychain::MemoryKeychain>();
        oauth2.workspace = std::make_shared<platform::workspace::RecordingWorkspace>();
        oauth2::OAuth2SessionConfiguration session{&io_, {}};
        session.configuration.trust = platform::http::TlsTrust::only(server_.authority().certificatePem());
        oauth2.session = session;
        signIn_ = services::TavitForMacOAuth2Client::make(actor_, {}, oauth2);
        // Signing in comes before the manager is made, so the first context already finds a user
        // with a cluster.
        signInAgain();

        PresentationContext::Services services{
            .main = loop_,
            .scope = scope_,
            .actor = actor_,
            .io = io_,
            .api = {Environment::stage,
                    {server_.baseUrl(), server_.baseUrl(), server_.baseUrl()},
                    platform::http::TlsTrust::only(server_.authority().certificatePem())},
            .oauth2 = oauth2,
            .notifications = notifications_,
            .presentationData = [this](const PresentationId& id) -> std::optional<models::HostPresentation> {
                // Looked up at the time of the call, so a change made with `connect` or
                // `data_.erase` is seen by the next load. An unknown id reads the same as an entry
                // holding nothing.
                const auto found = data_.find(id.presentationId);
                return found == data_.end() ? std::nullopt : found->second;
            },
            .logHandler = log_};
        // Built in the constructor's body because it needs `signIn_` and the services assembled
        // above; that is why the member is an optional.
        manager_.emplace(signIn_, std::map<std::string, std::string>{{"x-client-id", "cid"}}, services,
                         viewUtils_);
    }
    // Takes back the pointer to `loop_` that the constructor handed to the actor, before any
    // member is destroyed.
    ~PresentationContextTest() override { actor_.setMainExecutor(nullptr); }

    // What a finished device authorization leaves: the user of "us1" and a refresh token, announced.
    void signInAgain() {
        auto signIn = signIn_;
        ASSERT_TRUE(await(onActor<bool>(actor_, [signIn] {
                        // The refresh token is in place before the handler runs, so whoever reacts
                        // to the sign-in it announces finds the token there.
                        signIn->clientConfig.refreshToken = "RT-device";
                        signIn->afterAuthorizeOrFailHandler(
                            oauth2::OAuth2JSON{{"id_token", common::JSONValue::string(kIdToken)}});
                        return true;
                    })).value);
    }

    ContextPtr create(std::uint64_t id) {
        auto created = await(manager_->createContextForPresentation(PresentationId{id}));
        // Two layers are checked: `created.value` is empty if the creation failed, and the pointer
        // inside it could still be null. In either case the expectation fails and the caller gets
        // null.
        EXPECT_TRUE(created.value && *created.value);
        return created.value ? *created.value : nullptr;
    }

    // Runs on the OAuth2 actor, where the clients' tokens live.
    template <typename T>
    T read(std::function<T()> reader) {
        // `value()` throws if the task brought no result, so a failed read ends the test instead
        // of passing off a default as an answer.
        return await(onActor<T>(actor_, std::move(reader))).value.value();
    }
    // Returns a copy made on the actor. It is a snapshot: later changes to the client need another
    // call.
    oauth2::OAuth2ClientConfig config(const ContextPtr& context) {
        auto client = context->addinOAuth2Client();
        return read<oauth2::OAuth2ClientConfig>([client] { return client->clientConfig; });
    }
    void setAccessToken(const ContextPtr& context, std::string token) {
        auto client = context->addinOAuth2Client();
        // The `true` carries no meaning; `read` has to hand back some value. Waiting for it
        // ensures that the token is set when this method returns.
        read<bool>([client, token] {
            client->clientConfig.accessToken = token;
            return true;
        });
    }

    // Lets what the sign-in posted on its actor reach the main loop and settle there.
    template <typename Predicate>
    bool settles(Predicate done) {
        // Tries up to 200 times with 5 ms between tries, about a second in all. The loop is run
        // before each check, and the sleep gives the actor time to post more work to it.
        for (int i = 0; i < 200; ++i) {
            loop_.run_until_idle();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::vector<std::string> logged(platform::log::Level level) const {
        std::vector<std::string> texts;
        for (const auto& entry : log_->records()) {
            if (entry.level == level)
                texts.push_back(entry.message);
        }
        return texts;
    }

    // Leaving out `event` or `section` still stores an entry: the presentation then has data but
    // no usable connection, which is a different case from having no entry in `data_`.
    void connect(std::uint64_t id, std::optional<std::string> event, std::optional<std::string> section) {
        models::HostPresentation data;
        data.eventUuid = std::move(event);
        data.eventSectionUuid = std::move(section);
        data_[id] = data;
    }

    standins::service::ServiceStandIn server_;
    standins::service::SignInRoutes routes_;
    // The prefix holds the cluster from `kIdToken`, so a context with the wrong cluster would ask
    // for other paths than the ones served here.
    standins::service::ServiceApiRoutes api_{server_, "/us1/api/development/"};
    platform::http::IoThread io_;
    platform::notifications::NotificationCenter notifications_;
    const platform::system::Clocks clocks_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>(platform::log::Level::trace);
    std::shared_ptr<ScriptedAlerts> alerts_ = std::make_shared<ScriptedAlerts>();
    platform::view::FakeWindowSource windows_;
    const views::PowerPointViewUtils viewUtils_{windows_, *alerts_};
    // Keyed by the plain number inside a `PresentationId`.
    std::map<std::uint64_t, std::optional<models::HostPresentation>> data_;
    std::shared_ptr<services::TavitForMacOAuth2Client> signIn_;
    // Declared last and so destroyed first, while `data_`, `viewUtils_` and `notifications_`,
    // which it was given access to, still exist.
    std::optional<PresentationContextManager> manager_;
};

TEST_F(PresentationContextTest, ASecondCreateForTheSameIdReturnsTheSameContextWithOneWarning) {
    const ContextPtr first = create(0x2a);
    EXPECT_EQ(first->presentationId(), PresentationId{0x2a});
    EXPECT_EQ(first->apiClient().clusterId, "us1") << "the signed-in user's cluster";
    EXPECT_EQ(create(0x2a), first);
    // The id is logged as eight upper-case hex digits, so 0x2a reads 0000002A. A single record
    // shows that the first creation did not warn.
    EXPECT_EQ(
        logged(platform::log::Level::warning),
        std::vector<std::string>{
            "Context already exists for presentation with ID pres_0x0000002A. Returning existing one."});

    // Two overlapping creations for one presentation end with one context, which both callers get.
    using Outcome = oauth2::testing::Outcome<ContextPtr>;
    Outcome a;
    Outcome b;
    // Both creations are spawned before either is waited for, so the second can begin while the
    // first is unfinished. `a` and `b` are written by the tasks and must stay alive until both are
    // done.
    scope_.spawn(loop_,
                 oauth2::testing::capture(manager_->createContextForPresentation(PresentationId{7}), &a));
    scope_.spawn(loop_,
                 oauth2::testing::capture(manager_->createContextForPresentation(PresentationId{7}), &b));
    tavit::testing::waitUntil(loop_, [&] { return a.done && b.done; });
    ASSERT_TRUE(a.value && b.value);
    EXPECT_EQ(*a.value, *b.value);
    // One context for 0x2a and one for 7; the overlapping call has left no third.
    EXPECT_EQ(manager_->contexts().size(), 2U);
    EXPECT_EQ(manager_->contexts().at(PresentationId{7}), *a.value);
    EXPECT_NE(*a.value, first);
}

TEST_F(PresentationContextTest, LosingTheEventClearsTheScopeOnceAndLoadingTheSameEventRescopesOnce) {
    const ContextPtr context = create(1);
    const std::string scoped = "https://api-stage.example.com/events/e1";
    connect(1, "e1", "s1");
    EXPECT_TRUE(context->loadTavitData());
    EXPECT_EQ(context->eventId(), "e1");
    // `eventId` changes within the load, but the new scope reaches the client through posted work,
    // so the loop has to run before the configuration is read.
    loop_.run_until_idle();
    EXPECT_EQ(config(context).resourceURIs, std::set<std::string>{scoped});

    // A rescope drops the access token: one that survives a load shows that no rescope happened.
    setAccessToken(context, "AT-1");
    EXPECT_TRUE(context->loadTavitData());
    loop_.run_until_idle();
    EXPECT_EQ(config(context).accessToken, "AT-1");

    // The section tag is gone: not connected any more, and the scope goes once.
    connect(1, "e1", std::nullopt);
    EXPECT_FALSE(context->loadTavitData());
    EXPECT_FALSE(context->eventId());
    loop_.run_until_idle();
    EXPECT_FALSE(config(context).resourceURIs);
    EXPECT_FALSE(config(context).accessToken);
    // A new token is planted after the scope was cleared. It survives the next load without an
    // event, which shows that the clearing is not repeated.
    setAccessToken(context, "AT-2");
    data_.erase(1);
    EXPECT_FALSE(context->loadTavitData());
    loop_.run_until_idle();
    EXPECT_EQ(config(context).accessToken, "AT-2");

    const auto debug = logged(platform::log::Level::debug);
    // The two messages tell two cases apart: an entry that lacks the section, and no entry at all.
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Presentation is not connected to any tavit."),
              debug.end());
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Presentation doesn't contain any Tavit data."),
              debug.end());
    // Two records for two successful loads: the connection is logged on each load, even when the
    // scope stays as it is.
    EXPECT_EQ(logged(platform::log::Level::info),
              std::vector<std::string>(2, "Presentation is connected to tavit with ID: e1"));

    // Without an event, nothing is fetched.
    EXPECT_FALSE(*await(context->fetchAllPolls()).value);
    EXPECT_FALSE(*await(context->fetchEventSettings()).value);
    EXPECT_EQ(logged(platform::log::Level::warning),
              (std::vector<std::string>{"Unable to fetch polls: eventId is nil",
                                        "Unable to fetch event settings: eventId is nil"}));
    EXPECT_EQ(server_.requestCount(), 0U);
}

TEST_F(PresentationContextTest, TheActivePollCheckAsksAboutActivePollsAndDeactivatesUnlessKept) {
    // `answer` is the index of the pressed button: 0 is Yes and keeps the poll active, 1 is No,
    // and no value is a dismissed alert, which deactivates just as No does.
    struct Case {
        const char* name;
        std::string poll;  // empty: the service does not know the poll
        std::optional<std::size_t> answer;
        const char* noun;  // null: no question
        bool deactivated;
    };
    const std::vector<Case> cases = {
        {"quiz, No", pollJson("p-real", "e-real", true, true, 3), 1, "quiz", true},
        {"poll, Yes", pollJson("p-real", "e-real", true, false, 1), 0, "poll", false},
        {"survey, dismissed", pollJson("p-real", "e-real", true, false, 2), std::nullopt, "survey", true},
        {"inactive", pollJson("p-real", "e-real", false, false, 1), 1, nullptr, false},
        {"unknown", "", 1, nullptr, false},
    };
    const ContextPtr context = create(1);
    // With a token the service accepts already in place, no exchange or refresh gets in the way
    // and the request counts below hold.
    setAccessToken(context, "AT-ppt");
    api_.acceptTokens({"AT-ppt"});
    api_.serveDeactivation("e-real", "p-real", Reply::json(R"({"uuid":"p-real","active":false})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and alerts pile up over the cases, so each case compares against the counts at
        // its own start.
        const std::size_t before = api_.requests().size();
        const std::size_t shown = alerts_->shown.size();
        api_.servePoll("e1", "p1", c.poll.empty() ? Reply::json("{}", 404) : Reply::json(c.poll));
        alerts_->answer = c.answer;
        ASSERT_TRUE(await(finished(context->checkForActivePoll("e1", "p1"))).value);

        const auto requests = api_.requests();
        // One GET for the poll, plus one PUT when it gets deactivated. The inactive poll and the
        // unknown one stop after the GET, although an answer of No was waiting.
        ASSERT_EQ(requests.size(), before + (c.deactivated ? 2 : 1));
        EXPECT_EQ(requests[before].method, "GET");
        EXPECT_EQ(requests[before].rawPath, "/us1/api/development/events/e1/polls-v2/p1");
        EXPECT_EQ(requests[before].header("Authorization"), "Bearer AT-ppt");
        if (c.deactivated) {
            // The fetched poll's ids, not the ones asked about.
            EXPECT_EQ(requests.back().method, "PUT");
            EXPECT_EQ(requests.back().rawPath, "/us1/api/development/events/e-real/polls-v2/p-real");
            EXPECT_EQ(nlohmann::json::parse(requests.back().body),
                      nlohmann::json::parse(R"({"uuid":"p-real","active":false})"));
        }
        if (c.noun == nullptr) {
            EXPECT_EQ(alerts_->shown.size(), shown);
            continue;
        }
        ASSERT_EQ(alerts_->shown.size(), shown + 1);
        EXPECT_EQ(alerts_->shown.back().messageText, std::string("Keep the ") + c.noun + " active?");
    }
    const auto info = logged(platform::log::Level::info);
    // Two of the five cases deactivate, the quiz and the survey. The log names p1, the id asked
    // about, whereas the PUT goes to p-real.
    EXPECT_EQ(std::count(info.begin(), info.end(), "Deactivating the poll with UUID p1."), 2);
}

TEST_F(PresentationContextTest, RefreshTokensAreExchangedUnderAFreshUlidTraceEachTime) {
    const ContextPtr context = create(1);
    // One reply is queued for each of the two exchanges, so differing tokens prove that the second
    // request made an exchange of its own.
    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-ppt-1","token_type":"N_A"})"));
    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-ppt-2","token_type":"N_A"})"));
    const std::string clientId(TavitPowerPointAddinOAuth2Client::kClientId);
    EXPECT_EQ(await(context->didRequestRefreshToken(clientId)).value, "RT-ppt-1");
    EXPECT_EQ(await(context->didRequestRefreshToken(clientId)).value, "RT-ppt-2");
    const auto exchanges = routes_.tokenRequests(kExchange);
    ASSERT_EQ(exchanges.size(), 2U);
    EXPECT_EQ(exchanges[0].field("subject_token"), "RT-device");
    EXPECT_EQ(exchanges[0].field("audience"), clientId);

    // A ULID is 26 characters of Crockford's base 32, which leaves out I, L, O and U; hence the
    // gaps in the character class.
    const std::regex line(
        R"(AddinOAuth2 client requested refresh token from PresentationContext \[trace=([0-9A-HJKMNP-TV-Z]{26})\]\.)");
    std::vector<std::string> traces;
    for (const std::string& text : logged(platform::log::Level::debug)) {
        std::smatch match;
        if (std::regex_match(text, match, line))
            traces.push_back(match[1]);
    }
    ASSERT_EQ(traces.size(), 2U);
    EXPECT_NE(traces[0], traces[1]);

    // The exchange's error goes back to the asking client unchanged.
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    routes_.queueToken(kExchange, Reply::json(R"({"error":"server_error"})", 500));
    auto failed = await(context->didRequestRefreshToken(clientId));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(oauth2::asOAuth2Error(failed.error).kind(), oauth2::OAuth2Error::Case::serverError);

    // The whole way: a request refused for want of a token gets one through this context and is retried.
    routes_ = standins::service::SignInRoutes();
    routes_.install(server_);
    // The chain runs from the exchange, which yields RT-ppt, to the refresh, which turns RT-ppt
    // into AT-ppt, the token the API accepts. Any broken link leaves the event unfetched.
    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-ppt","token_type":"N_A"})"));
    routes_.queueToken("refresh_token",
                       Reply::json(R"({"access_token":"AT-ppt","token_type":"bearer","expires_in":60})"));
    api_.acceptTokens({"AT-ppt"});
    api_.serveEvent("e1", Reply::json(R"({"uuid":"e1","name":"Town hall","code":"123","hash":"h"})"));
    connect(1, "e1", "s1");
    // Loading sets the event to fetch and also the scope, which appears below as the `resource`
    // field of the refresh request.
    context->loadTavitData();
    auto event = await(context->fetchEventSettings());
    ASSERT_TRUE(event.value && *event.value);
    EXPECT_EQ((*event.value)->name, "Town hall");
    const auto refreshes = routes_.tokenRequests("refresh_token");
    ASSERT_EQ(refreshes.size(), 1U);
    EXPECT_EQ(refreshes[0].field("refresh_token"), "RT-ppt");
    EXPECT_EQ(refreshes[0].fields("resource"),
              std::vector<std::string>{"https://api-stage.example.com/events/e1"});
    EXPECT_EQ(api_.requests().back().header("Authorization"), "Bearer AT-ppt");
}

TEST_F(PresentationContextTest, AfterSignOutNoContextHoldsAClusterOrTokensAndASignInRestoresTheCluster) {
    // One context with an event and one without: sign-out has to reach both.
    const std::vector<ContextPtr> contexts = {create(1), create(2)};
    connect(1, "e1", "s1");
    contexts[0]->loadTavitData();
    loop_.run_until_idle();
    for (const ContextPtr& context : contexts) {
        auto client = context->addinOAuth2Client();
        // Both contexts get tokens first; otherwise finding none after the sign-out would prove
        // nothing.
        read<bool>([client] {
            client->clientConfig.accessToken = "AT";
            client->clientConfig.refreshToken = "RT";
            return true;
        });
    }

    signIn_->forgetTokens();
    const auto signedOut = [&] {
        for (const ContextPtr& context : contexts) {
            const auto held = config(context);
            if (context->apiClient().clusterId || held.accessToken || held.refreshToken)
                return false;
        }
        return true;
    };
    // The sign-out starts on the actor and reaches the contexts through the loop, so the state is
    // polled rather than checked once.
    ASSERT_TRUE(settles(signedOut));
    // The event and its scope stay.
    EXPECT_EQ(contexts[0]->eventId(), "e1");
    EXPECT_TRUE(config(contexts[0]).resourceURIs);

    signInAgain();
    ASSERT_TRUE(settles([&] {
        return std::all_of(contexts.begin(), contexts.end(),
                           [](const ContextPtr& context) { return context->apiClient().clusterId == "us1"; });
    }));
}

TEST_F(PresentationContextTest, APostAfterAContextIsGoneDoesNotCrash) {
    ContextPtr context = create(1);
    connect(1, "e1", "s1");
    std::weak_ptr<PresentationContext> weak = context;
    // Work it started and notifications delivered before it goes, all still queued when it goes.
    context->loadTavitData();
    notifications_.post("authorizationDeleted");
    notifications_.post("authorizationSucceeded");
    manager_->contexts().erase(PresentationId{1});
    context.reset();
    // The pointer expires although work is still queued, so that work cannot be holding the
    // context alive; running the loop next has it meet a context that is gone.
    EXPECT_TRUE(weak.expired()) << "nothing but the manager holds a context";
    loop_.run_until_idle();

    notifications_.post("authorizationDeleted");
    notifications_.post("authorizationSucceeded");
    signIn_->forgetTokens();
    // Waiting until the sign-in client has lost its refresh token makes sure the sign-out has
    // really run on the actor before the last check.
    EXPECT_TRUE(settles(
        [&] { return !read<bool>([signIn = signIn_] { return bool(signIn->clientConfig.refreshToken); }); }));
    loop_.run_until_idle();
    EXPECT_TRUE(manager_->contexts().empty());
}

}  // namespace
}  // namespace tavit::addin::core
