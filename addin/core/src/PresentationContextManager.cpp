#include "tavit/addin/core/PresentationContextManager.h"

#include <utility>

namespace tavit::addin::core {

namespace async = platform::async;

PresentationContextManager::PresentationContextManager(
    std::shared_ptr<services::TavitForMacOAuth2Client> authService,
    std::map<std::string, std::string> httpHeaders, PresentationContext::Services services,
    const views::PowerPointViewUtils& views)
    : log_(services.logHandler ? platform::log::Logger("PresentationContextManager", services.logHandler)
                               : platform::log::Logger("PresentationContextManager")),
      authService_(std::move(authService)),
      httpHeaders_(std::move(httpHeaders)),
      services_(std::move(services)),
      views_(views) {}

std::shared_ptr<PresentationContext> PresentationContextManager::existing(
    const models::PresentationId& id) const {
    std::string message = "Context already exists for presentation with ID ";
    log_.warning(message.append(id.description()).append(". Returning existing one."));
    return contexts_.at(id);
}

async::Task<std::shared_ptr<PresentationContext>> PresentationContextManager::createContextForPresentation(
    models::PresentationId withId) {
    if (contexts_.contains(withId)) {
        co_return existing(withId);
    }
    std::shared_ptr<PresentationContext> context =
        co_await PresentationContext::make(withId, authService_, httpHeaders_, services_, views_);
    // An overlapping call for the same presentation may have stored its context while this one was
    // built: every caller gets that one, and this one is dropped with its observers.
    if (contexts_.contains(withId)) {
        co_return existing(withId);
    }
    contexts_.emplace(withId, context);
    co_return context;
}

}  // namespace tavit::addin::core
