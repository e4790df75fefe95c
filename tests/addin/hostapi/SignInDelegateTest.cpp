// The delegates' sign-in and update operations, over a real sign-in client talking to the service stand-in.
#include <gtest/gtest.h>

#include <mutex>

#include "../oauth2/OAuth2TestSupport.h"
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::hostapi {
namespace {

using common::environment::Environment;
using oauth2::OAuth2Actor;
using standins::service::Reply;

constexpr const char* kExchange = "urn:ietf:params:oauth:grant-type:token-exchange";

// The coroutine frame copies only the pointer, so the vector has to outlive the task. The entry is
// added when the body runs, which makes calls_ a record of what was executed and in which order.
platform::async::Task<models::AddinUpdateState> updateState(std::vector<std::string>* calls) {
    calls->push_back("state");
    co_return models::AddinUpdateState{};
}

platform::async::Task<void> updateRequest(std::vector<std::string>* calls) {
    calls->push_back("update");
    co_return;
}

class SignInDelegateTest : public oauth2::testing::OAuth2Test {
  protected:
    SignInDelegateTest() {
        routes_.install(server_);
        actor_.setMainExecutor(&loop_);
        // The count is kept under a mutex, so it stays right whichever thread posts the
        // notification.
        observer_ = notifications_.add_observer("authorizationDeleted", nullptr, [this](const auto&) {
            std::lock_guard lock(mutex_);
            ++deletions_;
        });

        services::TavitOAuth2Context context{
            .main = loop_, .notifications = notifications_, .clocks = {clocks_, actor_.clock()}};
        context.environment = Environment::stage;
        context.signIn = {"https://auth.invalid/", server_.baseUrl() + "/", "https://auth2.invalid/",
                          "https://auth3.invalid/"};
        context.serviceApi = {"https://api.example.com", "https://api-stage.example.com",
                              "https://api-test.example.com"};
        context.keychain = std::make_shared<platform::keychain::MemoryKeychain>();
        context.workspace = std::make_shared<platform::workspace::RecordingWorkspace>();
        oauth2::OAuth2SessionConfiguration session{&io_, {}};
        session.configuration.trust = platform::http::TlsTrust::only(server_.authority().certificatePem());
        context.session = session;
        client_ = services::TavitForMacOAuth2Client::make(actor_, {}, context);

        delegate_ = std::make_unique<SidebarHostApiDelegateReal>(
            platform::log::Logger("SidebarHostApiDelegateReal"), models::PresentationId{1}, client_,
            SharedHostApiDelegateReal::Controller{[this] { return updateState(&calls_); },
                                                  [this] { return updateRequest(&calls_); }},
            SidebarHostApiDelegateReal::Required{loop_, scope_, [] { return nullptr; },
                                                 []() -> std::shared_ptr<imagescache::ImagesCacheInterface> {
                                                     // ADD_FAILURE records the failure and carries on,
                                                     // which a lambda that returns a value needs; FAIL
                                                     // would return void here.
                                                     ADD_FAILURE() << "no slide is inserted or redrawn here";
                                                     return nullptr;
                                                 },
                                                 std::make_shared<platform::async::FifoLock>()},
            SidebarHostApiDelegateReal::Desktop{});
    }
    // Runs before the members are destroyed, so the actor lets go of the loop while everything
    // else still exists.
    ~SignInDelegateTest() override { actor_.setMainExecutor(nullptr); }

    int deletions() {
        std::lock_guard lock(mutex_);
        return deletions_;
    }

    // Members are destroyed in reverse order: the delegate goes before calls_ and client_, which
    // it uses, and the client's I/O thread and server go after it. Keep that order when adding a
    // member.
    standins::service::ServiceStandIn server_;
    standins::service::SignInRoutes routes_;
    platform::http::IoThread io_;
    platform::notifications::NotificationCenter notifications_;
    const platform::system::Clocks clocks_;
    platform::notifications::ObserverToken observer_;
    std::mutex mutex_;
    int deletions_ = 0;
    std::shared_ptr<services::TavitForMacOAuth2Client> client_;
    std::vector<std::string> calls_;
    std::unique_ptr<SidebarHostApiDelegateReal> delegate_;
};

TEST_F(SignInDelegateTest, TheOwnClientIdGetsTheStoredTokenWithoutAnExchangeAndAnotherOneIsExchanged) {
    client_->clientConfig.refreshToken = "RT-own";
    const std::string own(services::TavitForMacOAuth2Client::kClientId);
    EXPECT_EQ(await(delegate_->getRefreshToken({own, "T1"})).value, std::optional<std::string>("RT-own"));
    // A count of zero proves that the token came from clientConfig and not from a round trip.
    EXPECT_EQ(server_.requestCount(), 0U);

    // A token exchange returns the issued token in access_token whatever its kind, with N_A as the
    // type when it is no access token. So "RT-web" is expected as the refresh token.
    routes_.queueToken(kExchange, Reply::json(R"({"access_token":"RT-web","token_type":"N_A"})"));
    EXPECT_EQ(await(delegate_->getRefreshToken({"web", std::nullopt})).value,
              std::optional<std::string>("RT-web"));
    // Asserted rather than expected, because at(0) on an empty list would throw.
    ASSERT_EQ(routes_.tokenRequests(kExchange).size(), 1U);
    EXPECT_EQ(routes_.tokenRequests(kExchange).at(0).field("audience"), "web");
}

TEST_F(SignInDelegateTest, DeletingTheRefreshTokenRepliesBeforeTheTokensAreForgotten) {
    client_->clientConfig.refreshToken = "RT-own";
    delegate_->deleteRefreshToken();
    // Read before the loop is waited on: at this point the call has returned, the token is still
    // there and no notification has been counted.
    EXPECT_EQ(client_->clientConfig.refreshToken, "RT-own");
    EXPECT_EQ(deletions(), 0);
    // The notification is the signal to wait for. The token is read straight after it, so it has
    // to be cleared by the time the observer has run.
    tavit::testing::waitUntil(loop_, [&] { return deletions() == 1; });
    EXPECT_FALSE(client_->clientConfig.refreshToken);
}

TEST_F(SignInDelegateTest, TheUpdateOperationsAreTheControllers) {
    EXPECT_TRUE(await(delegate_->getAddinUpdateState()).value);
    EXPECT_TRUE(await(oauth2::testing::completing(delegate_->requestAddinUpdate())).value);
    // One entry for each operation, in call order, shows that neither operation ran the other's
    // function or ran twice.
    EXPECT_EQ(calls_, (std::vector<std::string>{"state", "update"}));
}

}  // namespace
}  // namespace tavit::addin::hostapi
