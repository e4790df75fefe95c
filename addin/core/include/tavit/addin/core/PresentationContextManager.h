// The contexts of the open presentations, one per presentation, and what every one of them is made with:
// the signed-in user's sign-in client and the add-in's service headers. The controller makes one manager
// once that sign-in client exists, creates contexts for new and opened presentations, looks them up and
// removes them on close directly in `contexts()`.
//
// Main actor only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "tavit/addin/core/PresentationContext.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/async/Task.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::core {

class PresentationContextManager {
  public:
    using Contexts = std::unordered_map<models::PresentationId, std::shared_ptr<PresentationContext>>;

    PresentationContextManager(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                               std::map<std::string, std::string> httpHeaders,
                               PresentationContext::Services services,
                               const views::PowerPointViewUtils& views);
    PresentationContextManager(const PresentationContextManager&) = delete;
    PresentationContextManager& operator=(const PresentationContextManager&) = delete;

    // The presentation's context, made and stored when it has none. The manager must outlive the call.
    platform::async::Task<std::shared_ptr<PresentationContext>> createContextForPresentation(
        models::PresentationId withId);

    Contexts& contexts() { return contexts_; }
    const Contexts& contexts() const { return contexts_; }
    const std::shared_ptr<services::TavitForMacOAuth2Client>& authService() const { return authService_; }
    const std::map<std::string, std::string>& httpHeaders() const { return httpHeaders_; }

  private:
    // Logs that the presentation has a context already and returns it.
    std::shared_ptr<PresentationContext> existing(const models::PresentationId& id) const;

    const platform::log::Logger log_;
    const std::shared_ptr<services::TavitForMacOAuth2Client> authService_;
    const std::map<std::string, std::string> httpHeaders_;
    const PresentationContext::Services services_;
    const views::PowerPointViewUtils& views_;
    Contexts contexts_;
};

}  // namespace tavit::addin::core
