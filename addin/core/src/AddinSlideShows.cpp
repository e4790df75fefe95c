// The controller's side of a slide show of a service presentation: its walls and player from the show's
// begin to its end, with telemetry and crash-report breadcrumbs. Both events run inside PowerPoint's call on
// the main thread and never suspend.
#include <cinttypes>
#include <cstdio>
#include <system_error>
#include <utility>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/common/crashreport/NavigationBreadcrumb.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/text/DecimalNumber.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::core {

namespace {

// Pads to sixteen hex digits, so 0x1f reads 0x000000000000001f; these 18 characters and the
// terminator fit the buffer.
std::string pointerText(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return buffer;
}

// Used by the shown and the hidden event alike, so that the two name the same element.
constexpr const char* kSlideShowItem = "slideshow-window";
constexpr const char* kSlideShowFeature = "slideshow";

}  // namespace

// A flag counts as off whenever the flags are unknown, be it that there is no service or that the
// service has none yet.
bool Addin::isFeatureFlagOn(const std::string& name) const {
    if (!userFeatures_)
        return false;
    const std::optional<models::FeatureFlagsMap> flags = userFeatures_->featureFlags();
    return flags && models::isFeatureFlagOn(&*flags, name);
}

// Passes a row of checks and leaves at the first that fails, before players_ is touched, so a show
// that is not served leaves no player behind. After that it builds the walls, then the player that
// owns them, stores the player under the presentation's full name for onSlideShowEnd, and reports
// the start.
void Addin::onSlideShowBegin(IUnknown* ptrSlideShowWindow, std::uint64_t presentationId,
                             const std::string& presentationFullName,
                             const std::optional<std::string>& windowCaption, bool isFullScreen,
                             float slideWidth, float slideHeight) {
    log_.debug("Slideshow started for document " + platform::text::quote(presentationFullName) +
               ". Slide dimensions: " + platform::text::shortest_decimal_text(slideWidth) + "x" +
               platform::text::shortest_decimal_text(slideHeight) + "pt");

    const SlideShowsFeature* shows = features_.find<SlideShowsFeature>();
    // Stays empty without the slide-show feature, and the test below then returns. That is why
    // shows is used further down without another test.
    std::optional<models::HostPresentation> data;
    if (shows)
        data = shows->slideShowPresentationData(ptrSlideShowWindow);
    // Both ids are needed, since the wall's URL is built from the event and its section.
    if (!data || !data->eventUuid || !data->eventSectionUuid) {
        log_.debug("Not a Tavit presentation => no need to initialize the Wall.");
        return;
    }
    if (!mayOpenWebViews("wall"))
        return;
    if (!oAuth2_) {
        log_.error("OAuth2 client is not initialized.");
        return;
    }
    views::PowerPointViewUtils::ViewPtr slideShowView = views_.findSlideShowView(windowCaption);
    if (!slideShowView) {
        log_.error("Unable to find slideshow view.");
        return;
    }
    // Null is accepted here, unlike for the slide-show view: the show goes on, and only the
    // control bar's set-up is left out.
    views::PowerPointViewUtils::ViewPtr presenterView = views_.findPresenterView();

    // The slide on screen is read before anything is retained: a show whose slide cannot be read keeps no
    // reference of ours.
    std::optional<RetainedShowWindow> window = shows->retainSlideShowWindow(ptrSlideShowWindow);
    if (!window) {
        log_.error("Unable to get current slide ID for slideshow window " + pointerText(ptrSlideShowWindow) +
                   ".");
        return;
    }

    // The cluster id is optional for the wall; without it the URL is still built and only a
    // warning is logged.
    const std::optional<std::string> clusterId = oAuth2_->authorizedClusterId();
    if (!clusterId)
        log_.warning(
            "Unable to get the cluster ID from the OAuth2 service, initializing wall without cluster ID.");
    const std::optional<platform::url::Url> wallUrl =
        urlHelper_.wallUrl(*data->eventUuid, *data->eventSectionUuid, clusterId);
    // An event id that is no UUID cannot address the wall (logged by the URL helper); the window goes back
    // with the wrapper.
    if (!wallUrl)
        return;

    // The wall's host API reaches the player through this slot, filled once the player exists.
    auto playerSlot = std::make_shared<std::weak_ptr<PresentationPlayer>>();
    // The player callback locks a weak pointer: it gives null until the slot is filled and again
    // once the player is gone. A strong pointer would make a cycle, because the player's
    // configuration owns the walls. Note that presentationId is the full name here, while
    // nativePresentationId is the number.
    WallManagerSetup setup{.presentationId = presentationFullName,
                           .slideShowView = slideShowView,
                           .aspectRatio = wallAspectRatio(slideWidth, slideHeight),
                           .wallUrl = *wallUrl,
                           .presenterWallEnabled = isFeatureFlagOn(kWallInPresenterViewFlag),
                           .nativePresentationId = presentationId,
                           .oAuth2 = oAuth2_,
                           .player = [playerSlot] { return playerSlot->lock(); },
                           .wallCoordinator = &wallCoordinator_};
    std::shared_ptr<PresentationWalls> walls = shows->makeWallManager(std::move(setup));
    if (!walls)
        return;

    // Here presentationId is the number and the full name has a field of its own, the reverse of
    // the wall's setup.
    PresentationPlayer::Configuration configuration;
    configuration.presentationFullName = presentationFullName;
    configuration.presentationId = presentationId;
    // The retained window passes to the configuration; window itself stays, since currentSlideId
    // is still read from it below.
    configuration.slideShowWindow = std::move(window->slideShowWindow);
    configuration.slideShowView = slideShowView;
    configuration.presenterView = presenterView;
    // data is moved from here on, so later steps read the event's ids from the player's
    // activePresentation.
    configuration.activePresentation = std::move(*data);
    configuration.wallManager = std::move(walls);
    configuration.currentSlideId = window->currentSlideId;

    PresentationPlayer::Optional playerParts;
    // The account's flags come with the user feature service, which only a signed-in connection has.
    // The service is made only with the sign-in, whose notification center it announces the flags in.
    const SignInFeature* signIn = features_.find<SignInFeature>();
    // The flag callback holds the service weakly and answers false once the service is gone, so a
    // running show does not keep it alive through the callback.
    if (userFeatures_ && signIn) {
        std::weak_ptr<features::UserFeaturesService> features = userFeatures_;
        playerParts.featureFlags.emplace(PresentationPlayer::FeatureFlags{
            .isFeatureFlagOn =
                [features](const std::string& name) {
                    const std::shared_ptr<features::UserFeaturesService> service = features.lock();
                    if (!service)
                        return false;
                    const std::optional<models::FeatureFlagsMap> flags = service->featureFlags();
                    return flags && models::isFeatureFlagOn(&*flags, name);
                },
            .notifications = signIn->context.notifications,
            .userFeatures = userFeatures_.get()});
    }
    // A first show may come before the connection's refresh has brought the bar's pictures: the player
    // asks the cache, and refreshes it before it lays the bar out.
    playerParts.imagesCache = interactionImagesCache_;
    if (const PresenterControlBarFeature* bar = features_.find<PresenterControlBarFeature>())
        playerParts.controlBarHost = bar->host;

    std::shared_ptr<PresentationPlayer> player = PresentationPlayer::make(
        std::move(configuration),
        PresentationPlayer::Required{.main = required_.main,
                                     .scope = required_.scope,
                                     .navigateSlideShowNext = shows->navigateSlideShowNext,
                                     .navigateSlideShowPrevious = shows->navigateSlideShowPrevious},
        std::move(playerParts));
    *playerSlot = player;

    // The slot is already filled at this point, so a wall that calls its host API during these
    // first updates finds the player.
    player->updateCurrentSlide(player->currentSlideId());
    player->invalidateWallVisibility();
    player->observeFeatureFlagChanges();
    // The set-up is a coroutine and this event may not suspend, so it is spawned. It needs both a
    // presenter view and the flag.
    if (presenterView && isFeatureFlagOn(kPresenterControlBarFlag))
        spawnOnMain(runControlBarSetUp(player));

    log_.info("PresentationPlayer: initialized for presentation " +
              platform::text::quote(presentationFullName));
    // A player already there for the name is replaced, not disposed.
    players_[presentationFullName] = player;

    const std::string eventUuid = player->activePresentation().eventUuid.value_or("");
    if (const CrashReportingFeature* crashReporting = features_.find<CrashReportingFeature>())
        common::crashreport::addNavigationBreadcrumb(*crashReporting->reporter, "slideshow", "begin",
                                                     "slideshow/" + eventUuid);
    trackSlideShow(true, *player, isFullScreen);
}

// Takes the shared pointer by value, which keeps the player alive until the set-up is done even if
// the show ends meanwhile.
platform::async::Task<void> Addin::runControlBarSetUp(std::shared_ptr<PresentationPlayer> player) {
    co_await player->setUpControlBar();
}

// Sends the shown or the hidden event of one show. Both carry the player's session id, by which
// the two can be matched. Without a telemetry client nothing is built.
void Addin::trackSlideShow(bool shown, const PresentationPlayer& player, bool isFullScreen) {
    if (!telemetryClient_)
        return;
    using common::JSONValue;
    namespace events = common::telemetry::TelemetryTrackingEvents;
    const models::HostPresentation& presentation = player.activePresentation();
    common::telemetry::TelemetryClient::CustomData data;
    data.emplace("event_uuid", JSONValue::string(presentation.eventUuid.value_or("")));
    data.emplace("event_section_uuid", JSONValue::string(presentation.eventSectionUuid.value_or("")));
    events::ElementEventFields fields;
    // The two events have payload versions of their own, 4 for shown and 3 for hidden; the shown
    // one also carries the mode and the screen count added below.
    fields.payloadVersion = shown ? 4 : 3;
    fields.itemName = kSlideShowItem;
    fields.featurePart = kSlideShowFeature;
    fields.entity = kSlideShowFeature;
    fields.entityId = player.slideshowSessionId();
    if (!shown) {
        events::ElementHidden hidden;
        // Assigns only the base part of the event, so the shared fields are filled in once above
        // for both event types and the derived type's own members keep their defaults.
        static_cast<events::ElementEventFields&>(hidden) = std::move(fields);
        telemetryClient_->track(std::move(hidden), std::move(data));
        return;
    }
    data.emplace("slideshow_mode", JSONValue::string(isFullScreen ? "fullscreen" : "windowed"));
    // A player exists only with the slide-show feature.
    const SlideShowsFeature* shows = features_.find<SlideShowsFeature>();
    // Falls back to one screen if the feature is not found.
    data.emplace("screen_count", JSONValue::integer(shows ? shows->screenCount() : 1));
    events::ElementShown shownEvent;
    static_cast<events::ElementEventFields&>(shownEvent) = std::move(fields);
    telemetryClient_->track(std::move(shownEvent), std::move(data));
}

// Undoes what onSlideShowBegin stored. The lookup is by full name, and a show that never got a
// player, such as one of an ordinary presentation, ends at it.
void Addin::onSlideShowEnd(std::uint64_t presentationId, const std::string& presentationFullName) {
    log_.debug("SlideShow ended for document " + platform::text::quote(presentationFullName) + ".");
    const auto found = players_.find(presentationFullName);
    if (found == players_.end())
        return;
    // The player leaves the map before it is disposed, so anything that looks it up during the
    // disposal no longer finds it. The local pointer keeps the object for the reads that follow.
    const std::shared_ptr<PresentationPlayer> player = std::move(found->second);
    players_.erase(found);

    player->dispose();
    log_.info("PresentationPlayer: SlideShow ended for presentation " +
              platform::text::quote(presentationFullName));

    // Read after dispose, which therefore has to leave the presentation, the session id and the
    // current slide in place.
    const models::HostPresentation& presentation = player->activePresentation();
    const std::string eventUuid = presentation.eventUuid.value_or("");
    const std::string sectionUuid = presentation.eventSectionUuid.value_or("");
    log_.info("Telemetry: SlideShowEnded: " + platform::text::quote(eventUuid) + ", section " +
              platform::text::quote(sectionUuid));
    if (const CrashReportingFeature* crashReporting = features_.find<CrashReportingFeature>())
        common::crashreport::addNavigationBreadcrumb(*crashReporting->reporter, "slideshow", "end",
                                                     "slideshow/" + eventUuid);
    // The last argument has no effect here, because the slide-show mode is sent only with the
    // shown event.
    trackSlideShow(false, *player, false);

    // Players are keyed by name but contexts by number, which is why the poll check gets
    // presentationId. A show that ended on a slide without a poll skips the check.
    const std::optional<models::HostSlide>& slide = player->currentSlide();
    if (slide && slide->pollUuid)
        checkForActivePoll(presentationId, eventUuid, *slide->pollUuid);
    // The player, and with it the window's reference, goes with the last owner.
}

}  // namespace tavit::addin::core
