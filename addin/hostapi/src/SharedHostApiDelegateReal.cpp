/*
 * Answers the host calls whose answers do not hang on one pane: the add-in's update state, refresh
 * tokens and the tags of a given presentation. Update calls run through the two closures of a
 * Controller, token calls go to the shared OAuth client, and tag reads go to NativeBridge unless
 * the caller brings a reader. No method here changes executor, so a derived delegate that needs a
 * certain one hops before calling in.
 */
#include "tavit/addin/hostapi/SharedHostApiDelegateReal.h"

#include <utility>

#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/core/Addin.h"

namespace tavit::addin::hostapi {

// Both closures hold the bare pointer and do not prolong the add-in's life.
SharedHostApiDelegateReal::Controller SharedHostApiDelegateReal::controllerOf(core::Addin* addin) {
    return Controller{[addin] { return core::Addin::getAddinUpdateState(addin); },
                      [addin] { return core::Addin::requestAddinUpdate(addin); }};
}

SharedHostApiDelegateReal::SharedHostApiDelegateReal(
    std::shared_ptr<services::TavitForMacOAuth2Client> authService, Controller controller)
    : authService_(std::move(authService)), controller_(std::move(controller)) {}

SharedHostApiDelegateReal::Task<std::optional<models::AddinUpdateState>>
SharedHostApiDelegateReal::getAddinUpdateState() {
    co_return co_await controller_.getAddinUpdateState();
}

SharedHostApiDelegateReal::Task<std::optional<std::string>> SharedHostApiDelegateReal::getRefreshToken(
    webview::HostApiArgs::GetRefreshToken args) {
    // An absent trace ID is passed on as an empty string.
    co_return co_await authService_->getRefreshToken(std::move(args.clientId),
                                                     std::move(args.traceId).value_or(std::string()));
}

SharedHostApiDelegateReal::Task<void> SharedHostApiDelegateReal::requestAddinUpdate() {
    co_await controller_.requestAddinUpdate();
}

SharedHostApiDelegateReal::Tags SharedHostApiDelegateReal::readPresentationTags(
    std::uint64_t presentation, const std::vector<std::string>& names, const TagReader& reader) {
    // Both bounds are checked ahead of the loop, so a refused list costs no tag read.
    bridges::NativeBridge::refuseListsLongerThan(names.size(), bridges::NativeBridge::kMaximumTagsPerCall,
                                                 "tags",
                                                 platform::log::LogSite::named("getPresentationTags"));
    bridges::NativeBridge::refuseTagNamesLongerThanTheBound(names,
                                                            platform::log::LogSite::named("getPresentationTags"));
    Tags tags;
    for (const std::string& name : names) {
        // Names {"a", "b", "a"} cause three reads but leave two entries, the later read of "a"
        // replacing the earlier.
        tags[name] = reader ? reader(presentation, name)
                            : bridges::NativeBridge::getPresentationTag(presentation, name);
    }
    return tags;
}

}  // namespace tavit::addin::hostapi
