// The sidebar page's delegate: every requirement acts on the task pane's one presentation through the
// native bridge (starting the slide show acts on PowerPoint's active presentation), or on the sign-in
// client, the controller and the desktop's ports. Nothing is kept between calls. One per task pane, owned
// by it.
//
// Main actor only: the asynchronous requirements hop to the main executor first. The page's calls that work
// on the deck (its tags, slides and slide show) take it (takeDeck) in the order they started, one at a time,
// across every pane of that deck (DeckOrders): one whose natives go on over several turns of the main loop
// (NativeBridge::kMainLoopTurn) holds the deck until it has answered, so a later call of any pane neither
// sees its work half done nor answers before it; one that waits for a picture lets go of the deck meanwhile
// but keeps its pane's order, so only its own pane's later calls wait for it. The others are not serialised,
// so a save panel or a sign-in may interleave with them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/core/RequiredFunction.h"
#include "tavit/addin/hostapi/PreparedPictures.h"
#include "tavit/addin/hostapi/SharedHostApiDelegateReal.h"
#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/addin/webview/SidebarHostPorts.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/FifoLock.h"
#include "tavit/log/Logger.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/webview/FilePanels.h"

namespace tavit::addin::core {
class PresentationContextManager;
}

namespace tavit::addin::hostapi {

// The order of each deck's calls: one lock per presentation, shared by the delegates of every pane that
// shows it, kept while one of them holds it. Main loop only.
class DeckOrders {
  public:
    std::shared_ptr<platform::async::FifoLock> of(const models::PresentationId& presentation);
    // How many presentations have an order kept; the orders nobody holds go at the next of().
    std::size_t size() const { return orders_.size(); }

  private:
    std::map<std::uint64_t, std::weak_ptr<platform::async::FifoLock>> orders_;
};

class SidebarHostApiDelegateReal final : public webview::SidebarHostApiDelegate,
                                         public SharedHostApiDelegateReal {
  public:
    template <class T>
    using Task = platform::async::Task<T>;
    using Tags = webview::SidebarHostApiDelegate::Tags;

    // What every requirement needs; neither function can be left out or handed over empty.
    struct Required {
        // The main actor, where every requirement runs, and the scope of the tasks the delegate starts and
        // does not await.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        // The controller's presentation contexts; it answers null before the controller has made them.
        core::RequiredFunction<core::PresentationContextManager*()> presentationContexts;
        // Each slide insertion or content update shares one images cache made for it.
        core::RequiredFunction<std::shared_ptr<imagescache::ImagesCacheInterface>()> makeImagesCache;
        // The deck's order, shared with the other panes of the presentation (DeckOrders::of).
        std::shared_ptr<platform::async::FifoLock> deckOrder;
        // The most time one call's natives take of the main loop in one go (tests make every slide a turn).
        bridges::NativeBridge::TurnLength mainLoopTurn = bridges::NativeBridge::kMainLoopTurn;
        // The clock that ends each picture lookup of a slide insertion or content update at its bound
        // (PreparedPictures::kLookupBound); none: they end with their downloads.
        platform::async::Clock* clock = nullptr;
        std::chrono::steady_clock::duration pictureLookupBound = PreparedPictures::kLookupBound;
    };
    // The desktop's ports, each checked at its one use; an absent one has the meaning given beside it.
    struct Desktop {
        // None: a copy reaches no pasteboard.
        std::shared_ptr<platform::view::Pasteboard> pasteboard;
        // None: one screen.
        std::shared_ptr<webview::ScreenCounter> screens;
        // None: the save panel offers every type.
        std::shared_ptr<webview::ContentTypes> contentTypes;
        // None: every save is cancelled without asking.
        std::shared_ptr<platform::webview::SavePanel> savePanel;
    };

    // Throws std::invalid_argument when a function or the deck's order of `required` is empty.
    SidebarHostApiDelegateReal(platform::log::Logger log, models::PresentationId presentation,
                               std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                               Controller controller, Required required, Desktop desktop);

    Task<void> addPresentationTags(std::map<std::string, std::string> tags) override;
    void copyToClipboard(webview::HostApiArgs::CopyToClipboard args) override;
    Task<void> deletePresentationTags(std::vector<std::string> names) override;
    void deleteRefreshToken() override;
    Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() override;
    Task<std::optional<std::string>> getCurrentSlideId() override;
    Task<std::optional<std::string>> getPresentationAiModelData() override;
    Task<std::optional<std::int64_t>> getSlideIndexFromSlideId(std::string id) override;
    Task<std::optional<models::HostPresentation>> getPresentation(
        webview::HostApiArgs::GetPresentation args) override;
    Task<Tags> getPresentationTags(std::vector<std::string> names) override;
    Task<std::optional<std::string>> getRefreshToken(webview::HostApiArgs::GetRefreshToken args) override;
    Task<std::vector<models::SlideCurrentContent>> getSlidesContent(
        webview::SidebarHostApi::GetSlidesContentArgs args) override;
    Task<std::vector<std::string>> insertSlides(webview::HostApiArgs::InsertSlides args) override;
    Task<void> openPresentMode(webview::HostApiArgs::OpenPresentMode args) override;
    Task<std::int64_t> removeSlides(webview::HostApiArgs::RemoveSlides args) override;
    Task<void> requestAddinUpdate() override;
    Task<void> saveFile(webview::HostApiArgs::SaveFile args) override;
    void tavitUserUpdated(std::optional<models::UserDataModel> user) override;
    Task<webview::StartDeviceAuthorizationResponse> startDeviceAuthorization(
        webview::HostApiArgs::StartDeviceAuthorization args) override;
    Task<void> updatePresentation(webview::HostApiArgs::UpdatePresentation args) override;
    Task<void> updateSlides(webview::HostApiArgs::UpdateSlides args) override;
    Task<void> updateSlidesContent(webview::HostApiArgs::UpdateSlidesContent args) override;

    // Waits until every call of any pane of the deck that took it before has let go of it; a stop while
    // waiting ends the call without the deck. A call lets go of the deck while it looks up pictures on the
    // network (a slide insertion or content update), and takes it again behind the calls that came
    // meanwhile: another pane's calls do not wait for the asset host, while a later call of the same pane
    // waits for it to answer, so that a pane's calls answer in the order it posted them.
    Task<platform::async::FifoLock::Held> takeDeck() override;

    const models::PresentationId& presentation() const { return presentation_; }

  private:
    struct DeckTurn;
    // The pictures that drawing `contents` asks for, looked up with the deck let go meanwhile (when the call
    // holds it) and taken again afterwards.
    Task<std::shared_ptr<imagescache::ImagesCacheInterface>> picturesAwayFromTheDeck(
        std::vector<models::SlideContent> contents);
    // Has the presentation's context re-read its event from the tags.
    void updatePresentationContext();
    // The save panel's answer: a path, or none when cancelled.
    Task<std::optional<std::filesystem::path>> chooseSaveLocation(webview::HostApiArgs::SaveFile args);

    const platform::log::Logger log_;
    const models::PresentationId presentation_;
    const Required required_;
    const Desktop desktop_;
    // The turn of this pane's call that holds the deck now.
    std::weak_ptr<DeckTurn> turn_;
    // This pane's order: its calls on the deck answer in the order it posted them, one that waits on the
    // network included. Held with the deck, and kept by a call that lets go of the deck meanwhile.
    const std::shared_ptr<platform::async::FifoLock> paneOrder_ =
        std::make_shared<platform::async::FifoLock>();
};

}  // namespace tavit::addin::hostapi
