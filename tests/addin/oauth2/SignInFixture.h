// A sign-in service stand-in on a free port and clients that talk to it over HTTPS, with the test's main
// loop as the library's main thread and its virtual clock as the clock the flows sleep on.
#pragma once

#include <memory>
#include <string>

#include "OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/http/IoThread.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/standins/service/TestCertificateAuthority.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::oauth2::testing {

using common::JSONValue;
using standins::service::Reply;

// Both tokens are among the secrets SignInTest names, so a test that answers with this also checks
// that neither is logged.
inline const std::string kTokenAnswer =
    R"({"access_token":"AT-new","refresh_token":"RT-new","token_type":"Bearer","expires_in":3600})";

class SignInTest : public OAuth2Test {
  protected:
    SignInTest() {
        routes_.install(server_);
        actor_.setMainExecutor(&loop_);
        // A test with secrets of its own should append to this list, since assigning a new one
        // drops these from the check in TearDown().
        secrets_ = {"RT-1", "RT-2", "RT-new", "AT-new", "DC-secret"};
    }
    // The base class declares loop_ after actor_, so loop_ is destroyed first; without this the
    // actor would be left pointing at a dead loop.
    ~SignInTest() override { actor_.setMainExecutor(nullptr); }

    OAuth2JSON settings() const {
        return {{"client_id", JSONValue::string("cid")},
                {"authorize_uri", JSONValue::string(server_.url("/oauth2/authorize"))},
                {"token_uri", JSONValue::string(server_.url("/oauth2/token"))},
                {"device_authorize_uri", JSONValue::string(server_.url("/oauth2/device/code"))},
                {"redirect_uris", JSONValue::array({JSONValue::string("http://127.0.0.1:9/callback")})},
                {"token_assume_unexpired", JSONValue::boolean(false)}};
    }

    // A client of type C for these settings, talking to the stand-in, reading `wall` (the system's clocks
    // when none) and sleeping on the loop's clock.
    template <typename C>
    std::shared_ptr<C> makeClient(OAuth2JSON overrides = {},
                                  std::shared_ptr<platform::keychain::Keychain> keychain = nullptr,
                                  const platform::system::Clocks* wall = nullptr) {
        OAuth2JSON all = settings();
        for (auto& [key, value] : overrides) {
            all.insert_or_assign(key, value);
        }
        // Clients made without a keychain share the fixture's, so tokens stored by one can be
        // loaded by the next.
        if (!keychain) {
            keychain = keychain_;
        }
        // Two separate times: moving the loop's virtual clock ends a flow's sleep but does not
        // move the wall clock.
        auto client =
            std::make_shared<C>(actor_, all, std::move(keychain), workspace_,
                                OAuth2Clocks{wall != nullptr ? *wall : systemClocks_, loop_.clock()});
        client->setLogger(logger_);
        // The configuration points at io_, a member, so a client must not be used after the
        // fixture is gone.
        OAuth2SessionConfiguration configuration{&io_, {}};
        configuration.configuration.trust = platform::http::TlsTrust::only(authority_.certificatePem());
        client->setSessionConfiguration(configuration);
        return client;
    }

    std::string thrownDescription(const std::exception_ptr& error) {
        return error ? asOAuth2Error(error).description() : std::string("no error");
    }
    // A missing error fails the test here and gives `generic` just to have a value to return;
    // thrownDescription() reports it as text instead, leaving the failure to the caller's
    // comparison.
    OAuth2Error::Case thrownCase(const std::exception_ptr& error) {
        EXPECT_TRUE(error);
        return error ? asOAuth2Error(error).kind() : OAuth2Error::Case::generic;
    }

    // Declared before server_, which takes its address, and therefore destroyed after it.
    const standins::service::TestCertificateAuthority authority_;
    standins::service::ServiceStandIn server_{standins::service::ServiceStandIn::Options{&authority_}};
    standins::service::SignInRoutes routes_;
    platform::http::IoThread io_;
    std::shared_ptr<platform::keychain::MemoryKeychain> keychain_ =
        std::make_shared<platform::keychain::MemoryKeychain>();
    std::shared_ptr<platform::workspace::RecordingWorkspace> workspace_ =
        std::make_shared<platform::workspace::RecordingWorkspace>();
};

}  // namespace tavit::addin::oauth2::testing
