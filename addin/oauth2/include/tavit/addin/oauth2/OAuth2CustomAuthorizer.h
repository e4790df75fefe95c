// Shows a login controller the application supplies as a sheet over a view controller the application
// gives as context, and takes it away again. The password grant presents its login form through one.
#pragma once

#include <memory>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2ViewController.h"
#include "tavit/async/Task.h"

namespace tavit::addin::oauth2 {

class OAuth2CustomAuthorizerUI {
  public:
    virtual ~OAuth2CustomAuthorizerUI() = default;
    // On the OAuth2 actor: the form shown, or why it could not be. `animated` is a hint a presenter may
    // ignore.
    virtual platform::async::Task<OAuth2Result<void>> present(std::shared_ptr<OAuth2UIObject> loginController,
                                                              std::shared_ptr<OAuth2UIObject> context,
                                                              bool animated) = 0;
    // Returns at once; the dismissal runs later on the main thread.
    virtual void dismissLoginController(bool animated) = 0;
};

class OAuth2CustomAuthorizer : public OAuth2CustomAuthorizerUI {
  public:
    // `actor` is the client's.
    explicit OAuth2CustomAuthorizer(OAuth2Actor& actor) : actor_(actor) {}

    // The context is checked before the login controller: noAuthorizationContext without one,
    // invalidAuthorizationContext when it is no view controller, invalidLoginController when the login
    // controller is none. Nothing changes when it fails.
    platform::async::Task<OAuth2Result<void>> present(std::shared_ptr<OAuth2UIObject> loginController,
                                                      std::shared_ptr<OAuth2UIObject> context,
                                                      bool animated) override;
    void dismissLoginController(bool animated) override;

    // The login controller currently shown; on the OAuth2 actor.
    std::shared_ptr<OAuth2ViewController> presentedController;

  private:
    OAuth2Actor& actor() const { return actor_; }

    OAuth2Actor& actor_;
};

}  // namespace tavit::addin::oauth2
