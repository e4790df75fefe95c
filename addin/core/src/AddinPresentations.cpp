// The controller's side of the presentations' lives and of the ribbon: a context per presentation, the
// sidebar opened by itself for a service presentation and toggled by the ribbon, and both released by the
// one close event that PowerPoint's build selects.
#include <string>
#include <utility>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/core/PowerPointViewUtils.h"
#include "tavit/addin/features/FeatureFlags.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/panes/TaskPaneManager.h"

namespace tavit::addin::core {

namespace {

// Builds up to this one release a presentation on the close event, later ones on the final close.
constexpr std::int64_t kLastBuildWithoutFinalClose = 24042222;

std::string describe(std::uint64_t id) {
    return models::PresentationId{id}.description();
}

}  // namespace

bool Addin::isCloseFinalSupported() const {
    return powerpointBuildInfo_.build > kLastBuildWithoutFinalClose;
}

platform::async::Task<void> Addin::onNewPresentation(Addin* addin, std::uint64_t id) {
    addin->log_.info("User created a new presentation " + describe(id) + ".");
    co_await addin->addinConnection_.waitUntilConnected();
    if (!addin->initPresentationContextManager()) {
        addin->log_.error("Presentation context manager is not initialized.");
        co_return;
    }
    addin->createPresentationContext(id);
    co_await showUpdateBarIfNeeded(addin);
}

platform::async::Task<void> Addin::onPresentationOpen(Addin* addin, PresentationOpenContext context) {
    addin->log_.info("User opened a presentation " + describe(context.presentationId) + ".");
    co_await addin->addinConnection_.waitUntilConnected();
    if (!addin->initPresentationContextManager()) {
        addin->log_.error("Presentation context manager is not initialized.");
        co_return;
    }
    addin->createPresentationContext(context.presentationId);
    const bool isServicePresentation = co_await loadPresentationTavitData(addin, context.presentationId);
    if (isServicePresentation) {
        const bool autoOpen =
            features::FeatureFlags::AutoOpenSidebar(
                addin->services_.defaults.value_or(platform::settings::UserDefaults::standard()))
                .read();
        if (autoOpen) {
            addin->log_.info("Auto open Sidebar feature is enabled: Opening Sidebar...");
            if (context.documentWindowHash) {
                // Named: gcc 12 destroys a temporary argument of an awaited coroutine call twice.
                std::string control = "PresentationOpenAction";
                std::optional<std::int64_t> window = context.documentWindowHash;
                co_await onControlAction(addin, context.presentationId, std::move(control), window);
            } else {
                addin->log_.error(
                    "Unable to auto-open the sidebar because the PresentationOpen document window was not "
                    "captured.");
            }
        }
    }
    co_await showUpdateBarIfNeeded(addin);
}

platform::async::Task<void> Addin::onControlAction(Addin* addin, std::uint64_t presentation,
                                                   std::string control,
                                                   std::optional<std::int64_t> documentWindowHash) {
    addin->log_.info("Control action received: " + control + " for presentation " + describe(presentation) +
                     ".");
    co_await addin->addinConnection_.waitUntilConnected();
    panes::TaskPaneManager* manager =
        addin->taskPaneManager_ ? addin->taskPaneManager_.get() : addin->initTaskPaneManager();
    if (!manager) {
        addin->log_.error("TaskPaneManager is not initialized.");
        co_return;
    }
    // Whichever window the click came from, a presentation's first pane is the one toggled.
    for (const std::shared_ptr<panes::TaskPane>& pane : manager->taskPanes()) {
        if (pane->presentation() == models::PresentationId{presentation}) {
            pane->toggleVisibility();
            co_return;
        }
    }
    std::int64_t window = 0;
    if (documentWindowHash) {
        window = *documentWindowHash;
    } else if (const PowerPointViewUtils::WindowPtr active = PowerPointViewUtils::activeDocumentWindow()) {
        window = active->hash;
    } else {
        addin->log_.error("Unable to find active document window");
        co_return;
    }
    manager->taskPane(window, models::PresentationId{presentation})->toggleVisibility();
}

void Addin::onPresentationClose(std::uint64_t id, IUnknown* /*ptrPresentation*/) {
    log_.debug("Presentation closed.");
    if (!isCloseFinalSupported())
        releasePresentation(id);
}

void Addin::onPresentationCloseFinal(std::uint64_t id, IUnknown* /*ptrPresentation*/) {
    log_.debug("Presentation finally closed.");
    if (isCloseFinalSupported())
        releasePresentation(id);
}

void Addin::releasePresentation(std::uint64_t withId) {
    if (taskPaneManager_)
        taskPaneManager_->closeTaskPanes(models::PresentationId{withId});
    else
        log_.info("TaskPaneManager is not initialized.");
    if (!removePresentationContext(withId))
        log_.info("PresentationContextManager is not initialized.");
    // A running show keeps its player: its end event ends it.
}

panes::TaskPaneManager* Addin::initTaskPaneManager() {
    log_.debug("Initializing TaskPaneManager...");
    if (!oAuth2_ || !telemetryClient_) {
        log_.error("Unable to initialize TaskPaneManager: Missing dependencies");
        return nullptr;
    }
    std::string title = envConfig_ == common::environment::Environment::production
                            ? std::string("Tavit")
                            : "Tavit (" + std::string(common::environment::rawValue(envConfig_)) + ")";
    std::string footer = "v" + buildInfo_.marketingVersion + "." + std::to_string(buildInfo_.projectVersion) +
                         " (Support ID " + instanceId_.substr(0, 8) + ")";
    panes::TaskPaneConfig config{std::move(title), initializer_.branches, std::move(footer),
                                 urlHelper_.sidebarUrl()};
    taskPaneManager_ = std::make_unique<panes::TaskPaneManager>(telemetryClient_, std::move(config));
    return taskPaneManager_.get();
}

// The presentation context manager's part. Until the manager is wired here, the contexts are those the
// process hands over in its services; the texts for a missing manager are the events' own.

bool Addin::initPresentationContextManager() {
    if (presentationContextManagerMade_)
        return true;
    log_.debug("Initializing PresentationContextManager...");
    if (!oAuth2_) {
        log_.error("Unable to initialize PresentationContextManager: OAuth2 service is not initialized");
        return false;
    }
    presentationContextManagerMade_ = services_.presentationContexts.has_value();
    return presentationContextManagerMade_;
}

void Addin::createPresentationContext(std::uint64_t id) {
    if (services_.presentationContexts && services_.presentationContexts->createContext)
        services_.presentationContexts->createContext(id);
}

platform::async::Task<bool> Addin::loadPresentationTavitData(Addin* addin, std::uint64_t id) {
    if (!addin->services_.presentationContexts || !addin->services_.presentationContexts->loadTavitData)
        co_return false;
    co_return co_await addin->services_.presentationContexts->loadTavitData(id);
}

bool Addin::removePresentationContext(std::uint64_t id) {
    if (!presentationContextManagerMade_)
        return false;
    if (services_.presentationContexts->removeContext)
        services_.presentationContexts->removeContext(id);
    return true;
}

void Addin::checkForActivePoll(std::uint64_t presentationId, std::string eventUuid, std::string pollUuid) {
    if (!presentationContextManagerMade_ || !services_.presentationContexts->checkForActivePoll) {
        log_.error("Unable to get presentation context for presentation with ID " + describe(presentationId) +
                   ".");
        return;
    }
    services_.presentationContexts->checkForActivePoll(presentationId, std::move(eventUuid),
                                                       std::move(pollUuid));
}

}  // namespace tavit::addin::core
