/*
 * Shows a login controller as a sheet over a context controller and later dismisses it. Presenting
 * runs on the OAuth2 actor, checks that both objects are view controllers and leaves the UI call
 * to the main thread. The shown controller is kept in presentedController until the dismissal
 * takes it out.
 */
#include "tavit/addin/oauth2/OAuth2CustomAuthorizer.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/async/SequenceCheck.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

async::Task<OAuth2Result<void>> OAuth2CustomAuthorizer::present(
    std::shared_ptr<OAuth2UIObject> loginController, std::shared_ptr<OAuth2UIObject> context, bool) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    if (!context) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noAuthorizationContext));
    }
    auto parent = std::dynamic_pointer_cast<OAuth2ViewController>(context);
    if (!parent) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::invalidAuthorizationContext));
    }
    auto controller = std::dynamic_pointer_cast<OAuth2ViewController>(loginController);
    if (!controller) {
        co_return platform::fail(
            OAuth2Error::invalidLoginController(loginController ? loginController->typeName() : "nil",
                                                std::string(OAuth2ViewController::kTypeName)));
    }
    // The lambda borrows parent and controller, so it has to have run before the next statement
    // moves controller away. The dismissal is posted instead and therefore owns its controller.
    callOnMainThread(actor(), [&] { parent->presentAsSheet(controller); });
    presentedController = std::move(controller);
    co_return OAuth2Result<void>{};
}

void OAuth2CustomAuthorizer::dismissLoginController(bool) {
    if (auto controller = std::move(presentedController)) {
        presentedController.reset();
        postOnMainThread(actor(), [controller = std::move(controller)] { controller->dismiss(); });
    }
}

}  // namespace tavit::addin::oauth2
