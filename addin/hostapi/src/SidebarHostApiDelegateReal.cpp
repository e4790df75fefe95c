/*
 * Carries out the sidebar page's calls on one presentation, fixed at construction. Calls that
 * touch the deck hop to the main executor and hand over to NativeBridge, the longer ones together
 * with mainLoopTurn. takeDeck gives a call its turn through two locks, the pane's and the deck's;
 * picturesAwayFromTheDeck later finds that turn through turn_ and frees the deck alone during
 * picture lookups. Saving, copying and slideshow screens rely on the services in desktop_, each of
 * which may be absent.
 */
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "tavit/addin/bridges/BridgeLogText.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/webview/HostApiError.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/base64/Base64.h"
#include "tavit/files/FileManager.h"
#include "tavit/native/exports/SlideShowNatives.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::hostapi {

namespace args = webview::HostApiArgs;
using bridges::NativeBridge;
template <class T>
using Task = platform::async::Task<T>;

SidebarHostApiDelegateReal::SidebarHostApiDelegateReal(
    platform::log::Logger log, models::PresentationId presentation,
    std::shared_ptr<services::TavitForMacOAuth2Client> authService, Controller controller, Required required,
    Desktop desktop)
    : SharedHostApiDelegateReal(std::move(authService), std::move(controller)),
      log_(std::move(log)),
      presentation_(presentation),
      required_(std::move(required)),
      desktop_(std::move(desktop)) {
    // takeDeck uses deckOrder without testing it, so a missing one is refused at construction and
    // not at the first call.
    if (!required_.deckOrder) {
        throw std::invalid_argument("The sidebar's delegate needs the deck's order.");
    }
}

// Callers naming the same presentation share one lock for as long as one of them keeps it. The map
// holds weak pointers only, so a lock ends with its last owner. The map is changed here without a
// guard, so calls must not overlap.
std::shared_ptr<platform::async::FifoLock> DeckOrders::of(const models::PresentationId& presentation) {
    // Clears out ended locks at every lookup, which keeps the map from growing with each
    // presentation ever opened. The requested entry may go too; it is then made afresh below.
    std::erase_if(orders_, [](const auto& entry) { return entry.second.expired(); });
    // A new ID gets an empty weak pointer here, whose lock() is null, so it takes the same path as
    // an ended lock. The reference lets the new lock be stored back in the map.
    std::weak_ptr<platform::async::FifoLock>& order = orders_[presentation.presentationId];
    std::shared_ptr<platform::async::FifoLock> shared = order.lock();
    if (!shared) {
        shared = std::make_shared<platform::async::FifoLock>();
        order = shared;
    }
    return shared;
}

// A call's turn on the deck: its pane's order and the deck's, each held while the call holds it (the pane's
// let go last).
struct SidebarHostApiDelegateReal::DeckTurn {
    // Keep this order of members: they are destroyed from the bottom up, so each hold is released
    // while its lock still exists, and the deck's before the pane's.
    std::shared_ptr<platform::async::FifoLock> pane;
    platform::async::FifoLock::Held paneHeld;
    std::shared_ptr<platform::async::FifoLock> deck;
    platform::async::FifoLock::Held deckHeld;
};

// Waits for the call's turn and returns a hold that the caller must keep until its work on the
// deck is over; dropping it ends the turn.
Task<platform::async::FifoLock::Held> SidebarHostApiDelegateReal::takeDeck() {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // Kept by this task while it waits: the delegate may go meanwhile.
    auto turn = std::make_shared<DeckTurn>();
    turn->pane = paneOrder_;
    turn->deck = required_.deckOrder;
    turn->deckHeld = co_await turn->deck->take();
    // Say call A of this pane is looking up pictures: it holds the pane's order and has released
    // the deck. Call B gets the deck and finds the pane held. If B kept the deck while waiting for
    // the pane, A could never take the deck back and both would hang.
    if (turn->pane->held()) {
        // An earlier call of this pane let go of the deck while it waits on the network: this one answers
        // after it, and lets the other panes' calls have the deck meanwhile.
        turn->deckHeld = {};
        // Pane first, then deck: the same order in which a call returning from its picture lookup
        // holds them, so the two cannot block each other.
        turn->paneHeld = co_await turn->pane->take();
        turn->deckHeld = co_await turn->deck->take();
    } else {
        turn->paneHeld = co_await turn->pane->take();
    }
    // Stored only once both orders are held, and before `turn` is moved away below. The member is
    // weak, so it expires with the call's hold and does not keep the locks taken.
    turn_ = turn;
    // Holds nothing itself: the call's turn goes with it.
    platform::async::FifoLock::Held held;
    held.keep(std::move(turn));
    co_return held;
}

// Looks up the pictures for the contents with the deck released and the pane's order kept, so
// other panes can work during the wait while later calls of this pane stay behind. If the lookup
// throws, the deck is not taken again.
Task<std::shared_ptr<imagescache::ImagesCacheInterface>> SidebarHostApiDelegateReal::picturesAwayFromTheDeck(
    std::vector<models::SlideContent> contents) {
    // Null when no turn is under way; the lookup then runs without touching a lock. Otherwise this
    // strong pointer keeps the turn alive across the awaits.
    const std::shared_ptr<DeckTurn> turn = turn_.lock();
    if (turn && turn->deckHeld) {
        // From here until the deck is retaken another pane may change it, so anything read from
        // the deck earlier may no longer hold afterwards.
        turn->deckHeld = {};
    }
    std::shared_ptr<imagescache::ImagesCacheInterface> pictures = co_await PreparedPictures::lookUp(
        required_.makeImagesCache(), std::move(contents),
        PreparedPictures::Lookups{required_.main, required_.scope, required_.clock,
                                  required_.pictureLookupBound});
    TAVIT_CHECK_ON(required_.main);
    // A call that came in with a turn leaves with the deck held again, as the edits that follow
    // expect.
    if (turn && !turn->deckHeld) {
        turn->deckHeld = co_await turn->deck->take();
        turn_ = turn;
    }
    co_return pictures;
}

// Has the presentation's context reload its data after a change. A missing manager, an unknown
// presentation and a null context all end in the same logged error; nothing is thrown, and the
// change already made to the deck stands.
void SidebarHostApiDelegateReal::updatePresentationContext() {
    if (core::PresentationContextManager* manager = required_.presentationContexts()) {
        const auto found = manager->contexts().find(presentation_);
        if (found != manager->contexts().end() && found->second) {
            found->second->loadTavitData();
            return;
        }
    }
    log_.error("Unable to find presentation context for presentation with ID " + presentation_.description() +
               ".");
}

Task<void> SidebarHostApiDelegateReal::addPresentationTags(std::map<std::string, std::string> tags) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // Both checks precede the first write, so a refused batch leaves the presentation as it was.
    // The writes themselves are not undone if a later one throws.
    NativeBridge::refuseListsLongerThan(tags.size(), NativeBridge::kMaximumTagsPerCall, "tags",
                                        platform::log::LogSite::named("addPresentationTags"));
    NativeBridge::refuseTagsLongerThanTheirBounds(tags, platform::log::LogSite::named("addPresentationTags"));
    for (const auto& [name, value] : tags) {
        NativeBridge::addPresentationTag(presentation_.presentationId, name, value);
    }
}

void SidebarHostApiDelegateReal::copyToClipboard(args::CopyToClipboard args) {
    // Without a pasteboard the call does nothing and reports nothing.
    if (desktop_.pasteboard) {
        desktop_.pasteboard->set_string(args.text);
    }
}

Task<void> SidebarHostApiDelegateReal::deletePresentationTags(std::vector<std::string> names) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    NativeBridge::refuseListsLongerThan(names.size(), NativeBridge::kMaximumTagsPerCall, "tags",
                                        platform::log::LogSite::named("deletePresentationTags"));
    NativeBridge::refuseTagNamesLongerThanTheBound(names, platform::log::LogSite::named("deletePresentationTags"));
    for (const std::string& name : names) {
        NativeBridge::deletePresentationTag(presentation_.presentationId, name);
    }
    // Runs once after the whole loop, so the context reloads with all the names gone. An exception
    // from a removal skips it.
    updatePresentationContext();
}

namespace {

// Takes the client by value so that the coroutine owns it: the spawning call has returned by the
// time this may run.
Task<void> forgetTokens(std::shared_ptr<services::TavitForMacOAuth2Client> authService) {
    // The client hops to its own actor to forget.
    authService->forgetTokens();
    co_return;
}

}  // namespace

void SidebarHostApiDelegateReal::deleteRefreshToken() {
    // The page's reply does not wait for the tokens to be gone.
    if (!authService()) {
        return;
    }
    // The task is given the client and not `this`, so it does not need the delegate to be alive.
    required_.scope.spawn(required_.main, forgetTokens(authService()));
}

Task<std::optional<models::AddinUpdateState>> SidebarHostApiDelegateReal::getAddinUpdateState() {
    // The base version runs on whichever executor calls it, so the hop has to come first;
    // getRefreshToken and requestAddinUpdate below follow the same pattern.
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    co_return co_await SharedHostApiDelegateReal::getAddinUpdateState();
}

Task<std::optional<std::string>> SidebarHostApiDelegateReal::getCurrentSlideId() {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    co_return NativeBridge::getCurrentSlideId(presentation_.presentationId);
}

Task<std::optional<std::string>> SidebarHostApiDelegateReal::getPresentationAiModelData() {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    co_return co_await NativeBridge::getPresentationAiModelDataInTurns(presentation_.presentationId,
                                                                       required_.mainLoopTurn);
}

Task<std::optional<std::int64_t>> SidebarHostApiDelegateReal::getSlideIndexFromSlideId(std::string id) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    co_return NativeBridge::getSlideIndexFromSlideId(presentation_.presentationId, id);
}

Task<std::optional<models::HostPresentation>> SidebarHostApiDelegateReal::getPresentation(
    args::GetPresentation args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // The flag is turned round for the bridge: an absent or false withoutSlides asks for the
    // slides (true), and only an explicit true leaves them out (false).
    co_return co_await NativeBridge::getPresentationDataInTurns(
        presentation_.presentationId, !args.withoutSlides.value_or(false), required_.mainLoopTurn);
}

Task<SidebarHostApiDelegateReal::Tags> SidebarHostApiDelegateReal::getPresentationTags(
    std::vector<std::string> names) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // The base reads all names without suspending, so no other work on the main executor slips in
    // between two tags.
    co_return readPresentationTags(presentation_.presentationId, names);
}

Task<std::optional<std::string>> SidebarHostApiDelegateReal::getRefreshToken(args::GetRefreshToken args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    co_return co_await SharedHostApiDelegateReal::getRefreshToken(std::move(args));
}

Task<std::vector<models::SlideCurrentContent>> SidebarHostApiDelegateReal::getSlidesContent(
    webview::SidebarHostApi::GetSlidesContentArgs args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // An absent isPeriodicPolling counts as an ordinary, non-polling request.
    co_return co_await NativeBridge::getSlidesContent(
        presentation_.presentationId, std::move(args.slides), args.withoutControlCharacters,
        args.isPeriodicPolling.value_or(false), required_.mainLoopTurn);
}

Task<std::vector<std::string>> SidebarHostApiDelegateReal::insertSlides(args::InsertSlides args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    std::vector<models::SlideContent> contents;
    contents.reserve(args.insertions.size());
    for (const models::SlideInsertion& insertion : args.insertions) {
        // Copied, not moved: the bridge still needs each insertion whole after the pictures have
        // been looked up.
        contents.push_back(insertion.content);
    }
    // Comes before the edit so that the wait for pictures happens while the deck is free, and the
    // bridge is then given the cache already looked up.
    std::shared_ptr<imagescache::ImagesCacheInterface> pictures =
        co_await picturesAwayFromTheDeck(std::move(contents));
    // Named: a closure made inside the awaited call's arguments is destroyed twice by this compiler.
    const imagescache::ImagesCacheFactory fromMemory = [pictures] { return pictures; };
    co_return co_await NativeBridge::insertSlides(presentation_.presentationId, std::move(args.insertions),
                                                  fromMemory, required_.mainLoopTurn);
}

Task<void> SidebarHostApiDelegateReal::openPresentMode(args::OpenPresentMode args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // With no screen service, one screen is assumed.
    const std::int32_t screens = desktop_.screens ? desktop_.screens->screenCount() : 1;
    const HRESULT hresult = SidebarBridge_StartSlideShow_Native(args.fromCurrentSlide, screens);
    // Only negative results are failures; S_FALSE, which is 1, passes as success. A failure is
    // logged and the call still completes normally.
    if (hresult < 0) {
        bridges::logNativeFailure(log_, platform::log::Level::error, "Unable to start the slideshow.",
                                  hresult);
    }
}

Task<std::int64_t> SidebarHostApiDelegateReal::removeSlides(args::RemoveSlides args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    co_return co_await NativeBridge::removeSlides(presentation_.presentationId, std::move(args.ids),
                                                  required_.mainLoopTurn);
}

Task<void> SidebarHostApiDelegateReal::requestAddinUpdate() {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    co_await SharedHostApiDelegateReal::requestAddinUpdate();
}

// Turns the panel's callback into an awaited result. Nothing comes back both when there is no
// panel and when the user cancels; only the second is logged.
Task<std::optional<std::filesystem::path>> SidebarHostApiDelegateReal::chooseSaveLocation(
    args::SaveFile args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    if (!desktop_.savePanel) {
        co_return std::nullopt;
    }
    platform::webview::SavePanelRequest request;
    request.suggested_filename = args.filename;
    request.can_create_directories = true;
    // The panel is limited to the file's type only if the system knows that type; otherwise it
    // opens without a type limit.
    if (desktop_.contentTypes && desktop_.contentTypes->hasDataType(args.mimeType)) {
        request.allowed_mime_type = args.mimeType;
    }
    // The callback captures a copy, so copies must share one state for its resume to wake the
    // await below. Until the panel calls back, this coroutine stays suspended.
    platform::async::OneShot<std::optional<std::filesystem::path>> chosen;
    desktop_.savePanel->run(request, [chosen](std::optional<std::filesystem::path> path) mutable {
        chosen.resume(std::move(path));
    });
    std::optional<std::filesystem::path> path = co_await chosen;
    if (!path) {
        log_.info("User canceled the save file dialog.");
    }
    co_return path;
}

Task<void> SidebarHostApiDelegateReal::saveFile(args::SaveFile args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // Decoded before the panel opens, so the user is not asked for a place for content that cannot
    // be written. It must also precede the move of `args` below.
    const std::optional<std::vector<std::uint8_t>> bytes = platform::base64::decode(args.content);
    if (!bytes) {
        log_.warning("Unable to decode file content using base64 encoding.");
        co_return;
    }
    const std::optional<std::filesystem::path> path = co_await chooseSaveLocation(std::move(args));
    if (!path) {
        co_return;
    }
    // The view borrows from `bytes`, which lives in this coroutine past the write. Its length is
    // explicit, so zero bytes survive: "AAEC" decodes to 00 01 02 and three bytes are written.
    const platform::files::FileResult<void> written =
        platform::files::FileManager::default_manager().write_atomically(
            *path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // A failed write ends in a warning only; the caller sees the same normal completion as after a
    // success or a cancel.
    if (!written) {
        log_.warning("Unable to save file to path '" + platform::text::quote(path->string()) + "'");
        co_return;
    }
    log_.info("Download finished: " + platform::text::quote(path->string()));
}

// Only logs the change, with NIL for no user; nothing in the delegate is updated.
void SidebarHostApiDelegateReal::tavitUserUpdated(std::optional<models::UserDataModel> user) {
    log_.debug("Tavit user updated to " +
               (user ? platform::text::quote(user->displayName) : std::string("NIL")));
}

Task<webview::StartDeviceAuthorizationResponse> SidebarHostApiDelegateReal::startDeviceAuthorization(
    args::StartDeviceAuthorization args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    const oauth2::DeviceAuthorization authorization =
        co_await authService()->startAuthorization(args.isSignup);
    // Guards the dereference below: an authorization without the complete URL becomes an error for
    // the caller instead of a response lacking it.
    if (!authorization.verificationUrlComplete) {
        throw webview::HostApiError::runtimeError("Verification URI complete is missing.");
    }
    co_return webview::StartDeviceAuthorizationResponse{authorization.userCode, authorization.expiresIn,
                                                        authorization.verificationUrlComplete->string()};
}

Task<void> SidebarHostApiDelegateReal::updatePresentation(args::UpdatePresentation args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    NativeBridge::updatePresentation(presentation_.presentationId, args.update);
    // Must follow the write so that the reload sees the new values; it is skipped if the write
    // throws.
    updatePresentationContext();
}

Task<void> SidebarHostApiDelegateReal::updateSlides(args::UpdateSlides args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    // Takes no pictures, so unlike updateSlidesContent it never gives up the deck for a lookup
    // here.
    co_await NativeBridge::updateSlides(presentation_.presentationId, std::move(args.updates),
                                        required_.mainLoopTurn);
}

Task<void> SidebarHostApiDelegateReal::updateSlidesContent(args::UpdateSlidesContent args) {
    co_await platform::async::switch_to(required_.main);
    TAVIT_CHECK_ON(required_.main);
    std::vector<models::SlideContent> contents;
    contents.reserve(args.updates.size());
    for (const models::SlideContentUpdate& update : args.updates) {
        // Copied for the lookup because the updates go to the bridge whole afterwards.
        contents.push_back(update.expectedContent);
    }
    std::shared_ptr<imagescache::ImagesCacheInterface> pictures =
        co_await picturesAwayFromTheDeck(std::move(contents));
    // Each call of this factory returns the one cache that was just looked up, where
    // makeImagesCache would be asked for another.
    const imagescache::ImagesCacheFactory fromMemory = [pictures] { return pictures; };
    co_await NativeBridge::updateSlidesContent(presentation_.presentationId, std::move(args.updates),
                                               fromMemory, required_.mainLoopTurn);
}

}  // namespace tavit::addin::hostapi
