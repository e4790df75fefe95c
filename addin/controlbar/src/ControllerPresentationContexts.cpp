/*
 * Looks up a presentation's context by id in the manager and wraps it in an adapter that forwards
 * the control bar's two fetches to it. Each successful lookup makes a new adapter, which shares
 * ownership of the context.
 */
#include "tavit/addin/controlbar/ControllerPresentationContexts.h"

#include <utility>

#include "tavit/addin/core/PresentationContext.h"

namespace tavit::addin::controlbar {

namespace {

class ControllerPresentationContext final : public ControlBarPresentationContext {
  public:
    explicit ControllerPresentationContext(std::shared_ptr<core::PresentationContext> context)
        : context_(std::move(context)) {}

    // Not a coroutine itself: the static helper takes its own copy of the pointer, so the task
    // doesn't depend on this adapter, which may go while the fetch is suspended.
    platform::async::Task<std::optional<std::vector<models::Poll>>> fetchAllPolls() override {
        return fetchAllPollsOf(context_);
    }
    platform::async::Task<std::optional<models::TavitEvent>> fetchEventSettings() override {
        return fetchEventSettingsOf(context_);
    }

  private:
    // The context is held by the task, so that a context closed meanwhile still answers.
    static platform::async::Task<std::optional<std::vector<models::Poll>>> fetchAllPollsOf(
        std::shared_ptr<core::PresentationContext> context) {
        co_return co_await context->fetchAllPolls();
    }
    static platform::async::Task<std::optional<models::TavitEvent>> fetchEventSettingsOf(
        std::shared_ptr<core::PresentationContext> context) {
        co_return co_await context->fetchEventSettings();
    }

    std::shared_ptr<core::PresentationContext> context_;
};

}  // namespace

std::shared_ptr<ControlBarPresentationContext> ControllerPresentationContexts::presentationContext(
    std::uint64_t presentationId) {
    const auto found = manager_.contexts().find(models::PresentationId{presentationId});
    // An entry holding a null pointer counts as missing, so the fetches can dereference the
    // context without a check.
    if (found == manager_.contexts().end() || !found->second) {
        return nullptr;
    }
    return std::make_shared<ControllerPresentationContext>(found->second);
}

}  // namespace tavit::addin::controlbar
