// The controller's side of the presentations' lives and of the ribbon: a context per presentation, the
// sidebar opened by itself for a service presentation and toggled by the ribbon, and both released by the
// one close event that PowerPoint's build selects.
#include <string>
#include <utility>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/features/FeatureFlags.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::core {

namespace {

// Builds up to this one release a presentation on the close event, later ones on the final close.
constexpr std::int64_t kLastBuildWithoutFinalClose = 24042222;

// Wraps the raw id so that log lines show it in PresentationId's own textual form.
std::string describe(std::uint64_t id) {
    return models::PresentationId{id}.description();
}

}  // namespace

// The comparison is strict: build 24042222 still releases on the close event, and 24042223 is the
// first that waits for the final close.
bool Addin::isCloseFinalSupported() const {
    return powerpointBuildInfo_.build > kLastBuildWithoutFinalClose;
}

// The controller comes as a plain pointer and is used again after each suspension, so it has to
// outlive the coroutine.
platform::async::Task<void> Addin::onNewPresentation(Addin* addin, std::uint64_t id) {
    addin->log_.info("User created a new presentation " + describe(id) + ".");
    // The wait comes before the manager is asked for, because initPresentationContextManager gives
    // null as long as the OAuth2 service or the sign-in feature is absent.
    co_await addin->addinConnection_.waitUntilConnected();
    // The manager is made on first use and owned by the controller; both presentation events take
    // this path, so whichever comes first makes it.
    PresentationContextManager* manager = addin->presentationContextManager_
                                              ? addin->presentationContextManager_.get()
                                              : addin->initPresentationContextManager();
    if (!manager) {
        addin->log_.error("Presentation context manager is not initialized.");
        co_return;
    }
    co_await manager->createContextForPresentation(models::PresentationId{id});
    co_await showUpdateBarIfNeeded(addin);
}

// Does what a new presentation gets and, if the presentation carries Tavit data, may also open the
// sidebar, through the same handler as a click on the ribbon.
platform::async::Task<void> Addin::onPresentationOpen(Addin* addin, PresentationOpenContext context) {
    addin->log_.info("User opened a presentation " + describe(context.presentationId) + ".");
    co_await addin->addinConnection_.waitUntilConnected();
    PresentationContextManager* manager = addin->presentationContextManager_
                                              ? addin->presentationContextManager_.get()
                                              : addin->initPresentationContextManager();
    if (!manager) {
        addin->log_.error("Presentation context manager is not initialized.");
        co_return;
    }
    const std::shared_ptr<PresentationContext> presentationContext =
        co_await manager->createContextForPresentation(models::PresentationId{context.presentationId});
    if (presentationContext->loadTavitData()) {
        const bool autoOpen = features::FeatureFlags::AutoOpenSidebar(addin->defaults_).read();
        if (autoOpen) {
            addin->log_.info("Auto open Sidebar feature is enabled: Opening Sidebar...");
            // onControlAction would fall back to the active window, which after the waits above
            // may belong to another presentation. The automatic opening therefore insists on the
            // window captured with the event.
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
    // Reached whether or not the sidebar was opened, so the update bar does not depend on the
    // presentation being a Tavit one.
    co_await showUpdateBarIfNeeded(addin);
}

// Toggles the sidebar of one presentation: a pane it already has is preferred, and one is asked
// for by window only when the search finds none. The control's name goes into the log and does not
// affect the choice.
platform::async::Task<void> Addin::onControlAction(Addin* addin, std::uint64_t presentation,
                                                   std::string control,
                                                   std::optional<std::int64_t> documentWindowHash) {
    addin->log_.info("Control action received: " + platform::text::quote(control) + " for presentation " +
                     describe(presentation) + ".");
    co_await addin->addinConnection_.waitUntilConnected();
    // Asked before the pane manager is made, so a refusal leaves nothing behind.
    if (!addin->mayOpenWebViews("sidebar"))
        co_return;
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
    // The optional is tested, not its value, so a captured hash of 0 is used as it stands. The
    // active window is looked up only when the caller passed no hash.
    std::int64_t window = 0;
    if (documentWindowHash) {
        window = *documentWindowHash;
    } else if (const views::PowerPointViewUtils::WindowPtr active = addin->views_.activeDocumentWindow()) {
        window = active->hash;
    } else {
        addin->log_.error("Unable to find active document window");
        co_return;
    }
    manager->taskPane(window, models::PresentationId{presentation})->toggleVisibility();
}

// This handler and onPresentationCloseFinal test the same predicate with opposite sense, so on a
// given build one of them releases the presentation and the other only logs. Change both together,
// or a presentation is released twice or not at all.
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

// Takes down what the open, new and control handlers built for the id. A manager that was never
// made is not made here, since it has nothing to release.
void Addin::releasePresentation(std::uint64_t withId) {
    if (taskPaneManager_)
        taskPaneManager_->closeTaskPanes(models::PresentationId{withId});
    else
        log_.info("TaskPaneManager is not initialized.");
    // Erasing gives up the map's share of the context only; a coroutine that still holds the
    // shared pointer keeps the context until it ends.
    if (presentationContextManager_)
        presentationContextManager_->contexts().erase(models::PresentationId{withId});
    else
        log_.info("PresentationContextManager is not initialized.");
    // A running show keeps its player: its end event ends it.
}

// Returns null and leaves the member empty while a dependency is absent, so a later control action
// tries again. The pointer returned is borrowed from the member.
panes::TaskPaneManager* Addin::initTaskPaneManager() {
    log_.debug("Initializing TaskPaneManager...");
    if (!oAuth2_ || !telemetryClient_) {
        log_.error("Unable to initialize TaskPaneManager: Missing dependencies");
        return nullptr;
    }
    // Outside production the environment's raw value follows the name in brackets, which tells
    // such panes apart on screen.
    std::string title = envConfig_ == common::environment::Environment::production
                            ? std::string("Tavit")
                            : "Tavit (" + std::string(common::environment::rawValue(envConfig_)) + ")";
    // Marketing version 2.5, project version 310 and an instance id that begins with 1a2b3c4d give
    // "v2.5.310 (Support ID 1a2b3c4d)". An id shorter than eight characters is used whole.
    std::string footer = "v" + buildInfo_.marketingVersion + "." + std::to_string(buildInfo_.projectVersion) +
                         " (Support ID " + instanceId_.substr(0, 8) + ")";
    panes::TaskPaneConfig config{std::move(title), initializer_.branches, std::move(footer),
                                 urlHelper_.sidebarUrl()};
    const SidebarsFeature* sidebars = features_.find<SidebarsFeature>();
    taskPaneManager_ = std::make_unique<panes::TaskPaneManager>(
        oAuth2_, telemetryClient_, std::move(config), views_, sidebars ? sidebars->taskPanes.get() : nullptr);
    return taskPaneManager_.get();
}

// Follows the same pattern as initTaskPaneManager: null and an empty member on failure, so the
// next presentation event tries again.
PresentationContextManager* Addin::initPresentationContextManager() {
    log_.debug("Initializing PresentationContextManager...");
    // The sign-in client exists only with the sign-in feature.
    const SignInFeature* signIn = features_.find<SignInFeature>();
    if (!oAuth2_ || !signIn) {
        log_.error("Unable to initialize PresentationContextManager: OAuth2 service is not initialized");
        return nullptr;
    }
    // The last two entries start out empty; presentationData is filled below only if the documents
    // feature is present, and the contexts are made without it otherwise.
    PresentationContext::Services contextServices{
        .main = required_.main,
        .scope = required_.scope,
        .actor = signIn->actor,
        .io = signIn->io,
        .api = {envConfig_, required_.endpoints.serviceApi, required_.endpoints.trust},
        .oauth2 = signIn->context,
        .notifications = signIn->context.notifications,
        .presentationData = {},
        .logHandler = {}};
    if (const DocumentsFeature* documents = features_.find<DocumentsFeature>())
        contextServices.presentationData = documents->presentationData;
    presentationContextManager_ = std::make_unique<PresentationContextManager>(
        oAuth2_, tavitHttpHeaders_, std::move(contextServices), views_);
    return presentationContextManager_.get();
}

// Called when a show ends. It only looks up what exists: for a presentation already released, or
// one that never got a context, the check is logged and dropped.
void Addin::checkForActivePoll(std::uint64_t presentationId, std::string eventUuid, std::string pollUuid) {
    std::shared_ptr<PresentationContext> context;
    if (presentationContextManager_) {
        const auto found =
            presentationContextManager_->contexts().find(models::PresentationId{presentationId});
        if (found != presentationContextManager_->contexts().end())
            context = found->second;
    }
    if (!context) {
        log_.error("Unable to get presentation context for presentation with ID " + describe(presentationId) +
                   ".");
        return;
    }
    // Spawned and not awaited, because the slide-show event that leads here must return without
    // suspending.
    spawnOnMain(context->checkForActivePoll(std::move(eventUuid), std::move(pollUuid)));
}

}  // namespace tavit::addin::core
