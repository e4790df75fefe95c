// The walls over fake web views: a registry, players by key, slide-show commands that record what they
// were asked, a telemetry client with a recording destination, and a slide-show view inside a window.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../common/telemetry/TelemetryTestSupport.h"
#include "../webview/HostApiFixture.h"
#include "tavit/addin/bridges/ComWrapper.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/walls/WallCoordinatorRegistry.h"
#include "tavit/addin/walls/WallEnvironment.h"
#include "tavit/common/telemetry/TelemetryDestination.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/view/WindowSource.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::walls::testing {

using platform::log::Level;
using webview::testing::FakeWebView;
using webview::testing::LogCapture;

// A slide-show window: only its reference count is looked at.
class CountedWindow final : public IUnknown {
  public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++count; }
    // The window is a member of the fixture, not a heap object, so reaching zero deletes nothing.
    // The count starts at one for the fixture's own reference.
    ULONG Release() override { return --count; }
    ULONG count = 1;
};

using RecordingDestination = common::telemetry::testing::EventRecordingDestination;

class WallsTest : public webview::testing::HostApiTest {
  protected:
    static constexpr const char* kKey = "Deck.pptx";
    static constexpr const char* kWallUrl = "https://wall.tavit.test/?presentation=1";

    // The players go first, while the loop and scope they were made with have not yet been through
    // the base's teardown.
    void TearDown() override {
        players_.clear();
        HostApiTest::TearDown();
    }

    WallEnvironment wallEnvironment() { return wallEnvironment(registry_); }
    WallEnvironment wallEnvironment(WallCoordinatorRegistry& registry) {
        // The lambdas capture the fixture and read its members when they are called, not when the
        // environment is built. A test can therefore add a player, reset telemetry_ or set mirror_
        // after its coordinator exists and still be heard, but the environment must not be used
        // once the fixture is gone.
        return WallEnvironment{
            .wallCoordinator = registry,
            .players = [this](const std::string& key) -> std::shared_ptr<core::PresentationPlayer> {
                // An unknown key gives a null player, which is how a test gets the missing-player
                // path: it simply does not call addPlayer().
                const auto found = players_.find(key);
                return found == players_.end() ? nullptr : found->second;
            },
            .telemetryClient = [this] { return telemetry_; },
            .slideShow = commands(),
            .makeWebView =
                [this] {
                    // The fixture keeps a reference to each view in the order of creation, so a
                    // test can reach the fake engine behind a wall.
                    webViews_.push_back(std::make_shared<FakeWebView>());
                    return webViews_.back();
                },
            .coordinator = {.main = loop_,
                            .scope = scope_,
                            .notificationCenter = center_,
                            .workspace = workspace_,
                            .openPanel = openPanel_,
                            .savePanel = savePanel_,
                            .errorPage = [](const std::string& title, const std::string&,
                                            const std::optional<std::string>&) { return title; },
                            .clocks = platform::system::Clocks::real(),
                            .systemMajorVersion = 14},
            .hostApi = HostApiTest::environment(),
            .findPresenterMirrorView = [this] { return mirror_; }};
    }

    SlideShowCommands commands() {
        // Builds one command per name. Each checks that it was given the fixture's own window
        // before noting its name; a wrong window fails the test but the call is still recorded.
        auto record = [this](const char* name) {
            return [this, name](const core::SlideShowWindowReference& window) {
                EXPECT_EQ(window.pointee(), &window_);
                calls_.push_back(name);
            };
        };
        // The initialisers are positional, so their order has to stay that of the fields of
        // SlideShowCommands.
        return {record("next"), record("previous"), record("exit")};
    }

    // A bound player of `presentation` under the key, with the slide-show window retained.
    std::shared_ptr<core::PresentationPlayer> addPlayer(
        std::optional<models::HostSlide> current = std::nullopt) {
        core::PresentationPlayer::Configuration configuration;
        configuration.presentationFullName = kKey;
        // The reference a retain on the main loop would take.
        window_.AddRef();
        configuration.slideShowWindow = std::make_shared<bridges::ComWrapper>(&window_, loop_);
        configuration.slideShowView = slideShowView_;
        configuration.activePresentation.id = "deck-1";
        // Without a current slide the deck has no slides at all. With one, the slide is put in the
        // deck before the player is made, and only then named as current.
        if (current) {
            configuration.activePresentation.slides.push_back(*current);
        }
        auto player = core::PresentationPlayer::make(
            std::move(configuration), {loop_, scope_, [](const core::SlideShowWindowReference&) {},
                                       [](const core::SlideShowWindowReference&) {}});
        if (current) {
            // The converted id is dereferenced at once, so a caller has to pass a slide whose id
            // powerPointSlideId can convert.
            player->updateCurrentSlide(*models::powerPointSlideId(current->id));
        }
        // There is one player per key, so a second call replaces the first one in the map.
        players_[kKey] = player;
        return player;
    }

    // The start index counts the label's records of every level, not just the wanted one. With
    // from = 3 and five records, only records 3 and 4 are looked at, and of these the ones at the
    // given level are returned. Take logOf(label).size() before the action under test.
    std::vector<std::string> lines(const std::string& label, Level level, std::size_t from = 0) const {
        std::vector<std::string> found;
        const auto records = logOf(label);
        for (std::size_t i = from; i < records.size(); ++i) {
            if (records[i].level == level) {
                found.push_back(records[i].message);
            }
        }
        return found;
    }

    WallCoordinatorRegistry registry_;
    std::map<std::string, std::shared_ptr<core::PresentationPlayer>> players_;
    std::vector<std::shared_ptr<FakeWebView>> webViews_;
    std::vector<std::string> calls_;
    CountedWindow window_;
    platform::notifications::NotificationCenter center_;
    platform::workspace::RecordingWorkspace workspace_;
    webview::testing::FakeOpenPanel openPanel_;
    webview::testing::FakeSavePanel savePanel_;
    std::shared_ptr<RecordingDestination> destination_ = std::make_shared<RecordingDestination>();
    // Has to be declared after destination_, because members are initialised in declaration order
    // and the client is given that pointer here.
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_ = common::telemetry::TelemetryClient::make(
        {destination_}, "addin", {}, {"powerpoint-addin", std::nullopt, "client", std::nullopt, std::nullopt},
        {}, {&loop_, &scope_});
    std::shared_ptr<platform::view::View> slideShowView_ = platform::view::make_view("PPTSlideShowView");
    // Null until a test sets it, so by default the environment finds no presenter mirror view.
    std::shared_ptr<platform::view::View> mirror_;
    platform::view::FakeWindowSource windows_;
    // Holds the same slideShowView_ object that addPlayer() gives to the player, so both ways lead
    // to one view. It needs slideShowView_ and windows_ to be declared above it.
    std::shared_ptr<platform::view::Window> showWindow_ =
        windows_.add({"PPTShowWindow",
                      "PowerPoint Slide Show - Deck.pptx",
                      1,
                      true,
                      {},
                      platform::view::make_view("NSView", {slideShowView_}),
                      {},
                      nullptr});
    // The lookup over those windows, for a manager whose environment has no lookup of its own.
    views::NoAlertPresenter alerts_;
    // Made from windows_ and alerts_, so it has to stay below both.
    const views::PowerPointViewUtils viewUtils_{windows_, alerts_};
};

}  // namespace tavit::addin::walls::testing
