#include "tavit/addin/features/UserFeaturesService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "tavit/addin/features/FeatureFlags.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::features {
namespace {

using namespace std::chrono_literals;
using models::FeatureFlagValue;
using services::TavitUserDetails;
using standins::service::Reply;

// Both pointers must stay valid until the coroutine finishes, since it writes through done after
// its suspension.
platform::async::Task<void> setUp(UserFeaturesService* service, bool* done) {
    co_await service->setUpAuthInterceptor();
    *done = true;
}

class UserFeaturesServiceTest : public ::testing::Test {
  protected:
    UserFeaturesServiceTest() {
        // The actor and the sign-in context share one manual loop, so a test decides when their
        // main-executor work runs.
        actor_.setMainExecutor(&loop_);
        services::TavitOAuth2Context context{
            .main = loop_, .notifications = notifications_, .clocks = {clocks_, actor_.clock()}};
        context.environment = common::environment::Environment::stage;
        context.keychain = std::make_shared<platform::keychain::MemoryKeychain>();
        context.workspace = std::make_shared<platform::workspace::RecordingWorkspace>();
        signIn_ = services::TavitForMacOAuth2Client::make(actor_, {}, context);
        // This token is what the first test expects back in the request's Authorization header, as
        // "Bearer AT-1".
        signIn_->clientConfig.accessToken = "AT-1";

        const UserFeaturesService::Options options{
            .io = io_,
            .service = {common::environment::Environment::stage,
                        {server_.baseUrl(), server_.baseUrl(), server_.baseUrl()},
                        platform::http::TlsTrust::only(server_.authority().certificatePem())},
            .executor = loop_,
            .scope = scope_,
            .notifications = notifications_,
            .log = platform::log::Logger("FeaturesService", log_)};
        service_ = UserFeaturesService::make(signIn_, {{"x-client-id", "cid"}}, options);
        // Records a missing set as "none" and an empty one as "0", so tests can tell a sign-out
        // from a user who has no flags.
        service_->setOnFeatureFlagsChanged([this](const std::optional<models::FeatureFlagsMap>& flags) {
            std::lock_guard lock(mutex_);
            announced_.push_back(flags ? std::to_string(flags->size()) : "none");
        });
        changes_ = notifications_.add_observer(std::string(kFeatureFlagsDidChange), service_.get(),
                                               [this](const auto&) {
                                                   std::lock_guard lock(mutex_);
                                                   ++posted_;
                                               });
        // The spawned coroutine holds a pointer to this local, so the constructor must not return
        // before the wait below has seen it set.
        bool ready = false;
        scope_.spawn(loop_, setUp(service_.get(), &ready));
        tavit::testing::waitUntil(loop_, [&] { return ready; });
    }
    // The loop and the scope are closed while all members still exist. The actor then lets go of
    // the loop, because loop_ is declared after actor_ and is therefore destroyed first.
    ~UserFeaturesServiceTest() override {
        loop_.close();
        scope_.close();
        actor_.setMainExecutor(nullptr);
    }

    void signedIn(std::optional<std::string> cluster = std::string("us1")) {
        TavitUserDetails user;
        user.userId = "user-1";
        user.clusterId = std::move(cluster);
        notifications_.post("authorizationSucceeded", nullptr,
                            {{"authorizedUser", std::optional<TavitUserDetails>(user)}});
    }
    void signedOut() { notifications_.post("authorizationDeleted", signIn_.get()); }

    std::vector<std::string> announced() {
        std::lock_guard lock(mutex_);
        return announced_;
    }
    int posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const auto& entry : log_->records()) {
            if (entry.level == platform::log::Level::warning)
                texts.push_back(entry.message);
        }
        return texts;
    }

    standins::service::ServiceStandIn server_;
    // Declared after server_, which it is built on, so that it is also destroyed before it.
    standins::service::ServiceApiRoutes api_{server_, "/us1/api/development/"};
    platform::http::IoThread io_;
    oauth2::OAuth2Actor actor_;
    platform::notifications::NotificationCenter notifications_;
    const platform::system::Clocks clocks_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"features test"};
    std::shared_ptr<services::TavitForMacOAuth2Client> signIn_;
    std::shared_ptr<UserFeaturesService> service_;
    platform::notifications::ObserverToken changes_;
    // Guards announced_ and posted_, which the callbacks write and the accessors copy out under
    // the lock.
    std::mutex mutex_;
    std::vector<std::string> announced_;
    int posted_ = 0;
};

// Counts accumulate across the steps: posted() goes to 1 and 2 with the two successful fetches,
// stays at 2 through the failure and reaches 3 at the sign-out.
TEST_F(UserFeaturesServiceTest, ASignInFetchesTheFlagsWhichReplaceTheSetWholeAndASignOutClearsThem) {
    api_.serveFeatureFlags(
        "user-1", Reply::json(R"({"experienceId":"x","flags":{"a":{"value":true},"b":{"value":"on"}}})"));
    signedIn();
    tavit::testing::waitUntil(loop_, [&] { return posted() == 1; });
    EXPECT_EQ(announced(), std::vector<std::string>{"2"});
    EXPECT_EQ(service_->featureFlags()->at("b").value, FeatureFlagValue(std::string("on")));
    EXPECT_EQ(api_.requests().at(0).header("Authorization"), "Bearer AT-1");
    EXPECT_EQ(api_.requests().at(0).query, "");

    api_.serveFeatureFlags("user-1", Reply::json(R"({"experienceId":"x","flags":{}})"));
    signedIn();
    tavit::testing::waitUntil(loop_, [&] { return posted() == 2; });
    EXPECT_EQ(announced(), (std::vector<std::string>{"2", "0"}));
    ASSERT_TRUE(service_->featureFlags());
    EXPECT_TRUE(service_->featureFlags()->empty()) << "an empty set, not none";

    // A failed fetch keeps the set and announces nothing.
    api_.serveFeatureFlags("user-1", Reply::json("{}", 500));
    signedIn();
    tavit::testing::waitUntil(loop_, [&] { return api_.requests().size() == 3; });
    // The server sees the request before the service has handled its reply, so the request count
    // alone would be too early a point to check the warning.
    tavit::testing::waitUntil(loop_, [&] { return warnings().size() == 1; });
    EXPECT_EQ(warnings().back(), "Failed to fetch feature flags for user: user-1");
    EXPECT_EQ(posted(), 2);
    EXPECT_TRUE(service_->featureFlags());

    signedOut();
    // Nothing turns the loop between the post and these checks, so the flags must be cleared and
    // announced within the post itself. The client's cluster is checked only after the loop has
    // run.
    EXPECT_EQ(posted(), 3);
    EXPECT_EQ(announced().back(), "none");
    EXPECT_FALSE(service_->featureFlags());
    loop_.run_until_idle();
    EXPECT_FALSE(service_->apiClient().clusterId);
}

TEST_F(UserFeaturesServiceTest, AnAnswerOfManyFlagsIsTakenWhole) {
    // No bound on how many flags a user has: 5,000 were refused whole by a bound of 1,000 members an object.
    std::string flags;
    // Builds "f0":{"value":true},"f1":{"value":true} and so on up to f4999, with a comma before
    // each name but the first.
    for (int i = 0; i < 5'000; ++i)
        flags += (i == 0 ? R"("f)" : R"(,"f)") + std::to_string(i) + R"(":{"value":true})";
    api_.serveFeatureFlags("user-1", Reply::json(R"({"experienceId":"x","flags":{)" + flags + "}}"));
    signedIn();
    tavit::testing::waitUntil(loop_, [&] { return posted() == 1; });
    ASSERT_TRUE(service_->featureFlags());
    EXPECT_EQ(service_->featureFlags()->size(), 5'000u);
    EXPECT_EQ(service_->featureFlags()->at("f4999").value, FeatureFlagValue(true));
}

TEST_F(UserFeaturesServiceTest, AFetchThatEndsAfterTheSignOutDoesNotBringTheFlagsBack) {
    api_.serveFeatureFlags("user-1",
                           Reply::json(R"({"experienceId":"x","flags":{"a":{"value":true}}})").after(300ms));
    signedIn();
    // Waiting for the server to receive the request puts the sign-out inside the 300 ms delay,
    // while the fetch is in flight.
    tavit::testing::waitUntil(loop_, [&] { return api_.requests().size() == 1; });
    signedOut();
    // The sign-out announces "none" even though no set had been received yet.
    EXPECT_EQ(posted(), 1);
    // The answer arrives, and is dropped.
    tavit::testing::waitUntil(loop_, [&] {
        for (const auto& entry : log_->records()) {
            if (entry.message == "Successfully fetched 1 feature flags.")
                return true;
        }
        return false;
    });
    // The success line shows the reply was parsed, not that its handling is over. Draining the
    // loop lets a wrongly restored set or a second announcement show up.
    loop_.run_until_idle();
    EXPECT_FALSE(service_->featureFlags());
    EXPECT_EQ(announced(), std::vector<std::string>{"none"});
    EXPECT_EQ(posted(), 1);
}

TEST_F(UserFeaturesServiceTest, ASignInWithoutAClusterFetchesNothing) {
    signedIn(std::nullopt);
    // This second sign-in carries no user at all. It takes the same path as the missing cluster,
    // hence two identical warnings.
    notifications_.post("authorizationSucceeded", nullptr, {});
    loop_.run_until_idle();
    EXPECT_EQ(server_.requestCount(), 0U);
    EXPECT_EQ(warnings(), std::vector<std::string>(
                              2, "Unable to fetch feature flags: user ID or cluster ID is missing."));
    EXPECT_EQ(posted(), 0);
}

TEST(FeatureFlagsSetting, TheSidebarOpensByItselfUnlessTurnedOff) {
    // The process id keeps simultaneous runs apart, and removing the folder first clears settings
    // left by an earlier process with the same id.
    const auto folder =
        std::filesystem::temp_directory_path() / ("tavit-features-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    platform::settings::UserDefaults defaults(
        "com.tavit.test", {.folder = folder, .arguments = platform::settings::ArgumentDomain{}});
    FeatureFlags::AutoOpenSidebar key(defaults);
    EXPECT_TRUE(key.read());
    // Nothing has been written yet, so a value read directly from the defaults can only come from
    // the registered default.
    EXPECT_EQ(defaults.get<bool>(FeatureFlags::kAutoOpenSidebarKey), true) << "the default is registered";
    EXPECT_TRUE(key.write(false));
    EXPECT_FALSE(key.read());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavit::addin::features
