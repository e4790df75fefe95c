// A page's call whose natives' work is carried out over several turns of the main loop, through the sidebar's
// host API, its production delegate and the native bridge over a stand-in deck: the same deck, answer and log
// lines as in one turn, later calls of any pane of the deck kept behind it in the order they were posted, a
// slide gone between two turns met as a missing slide, bodies read only once their call has the deck, and
// every stop ending the calls at work and those waiting before any more native call.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../bridges/BridgeFixture.h"
#include "../bridges/FakeImagesCache.h"
#include "../webview/FakeWebView.h"
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/FifoLock.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/PageBodies.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::hostapi {
namespace {

namespace ppt = tavit::standins::powerpoint;
using namespace std::chrono_literals;
using bridges::NativeBridge;
using platform::webview::ScriptReply;
using tavit::testing::jsonArray;
using tavit::testing::slideUpdate;

constexpr int kSlides = 6;
// Every slide in a turn of its own, or all of them in one whatever the machine's speed.
constexpr NativeBridge::TurnLength kEverySlideATurn = 0ns;
constexpr NativeBridge::TurnLength kOneTurn = 1h;

// The deck as the natives leave it: each slide's id, tags, and the shapes its animations play.
std::vector<std::string> deckState(ppt::Presentation& deck) {
    std::vector<std::string> state;
    for (const auto& slide : deck.slides().items()) {
        std::string text = std::to_string(slide->slideId()) + ":";
        for (const auto& [name, value] : slide->tags().entries())
            text += " " + name + "=" + value;
        text += " | shapes:";
        for (const auto& shape : slide->shapes().items())
            text += " [" + shape->text() + "]";
        text += " | effects:";
        for (const auto& effect : slide->timeLine().mainSequence().items()) {
            text += " " + std::to_string(effect->effectType()) + "/" +
                    effect->shape().tags().Get("TAVIT_ELEMENT").value_or("?");
        }
        state.push_back(text);
    }
    return state;
}

// Updates of the first kSlides - 2 slides, then one for the next slide that brings nothing to write and one
// whose id names no SlideID: kSlides - 1 slides the deck's bound counts, so that it still lets them through
// over a deck that lost a slide.
constexpr int kUpdated = kSlides - 2;
std::string updatesBody(int steps) {
    return R"({"updates":)" +
           jsonArray(kUpdated + 2,
                     [steps](std::size_t i) -> std::string {
                         if (i == kUpdated)
                             return R"({"id":")" + std::to_string(256 + kUpdated) + R"("})";
                         if (i == kUpdated + 1)
                             return R"({"id":"x","keepPollActive":true})";
                         return slideUpdate(256 + static_cast<long long>(i), static_cast<std::size_t>(steps));
                     }) +
           "}";
}

// The main loop, the loop bodies are read on and the calls' scope, shared by the panes of a case.
struct Loops {
    platform::async::ManualMainLoop loop;
    platform::async::ManualMainLoop decoding;
    platform::async::AsyncScope scope{"host api calls"};
    ~Loops() {
        decoding.close();
        loop.close();
        scope.close();
    }
    // Runs the main loop one item at a time until it is idle, calling `between` after each; how many ran.
    std::size_t turns(const std::function<void(std::size_t)>& between = {}) {
        std::size_t count = 0;
        while (loop.run_next()) {
            ++count;
            if (between)
                between(count);
        }
        return count;
    }
    // Lets the calls posted read their bodies and start: each start then waits on the main loop.
    void deliver() {
        loop.run_until_idle();
        decoding.run_until_idle();
    }
};

// What a web view's coordinator runs with besides its loops.
struct CoordinatorParts {
    platform::notifications::NotificationCenter center;
    platform::workspace::RecordingWorkspace workspace;
    webview::testing::FakeOpenPanel openPanel;
    webview::testing::FakeSavePanel savePanel;
};

// One sidebar over the deck: its web view, the host API over the production delegate, and its coordinator.
struct Pane {
    Loops& loops;
    std::shared_ptr<webview::testing::FakeWebView> view = std::make_shared<webview::testing::FakeWebView>();
    std::shared_ptr<SidebarHostApiDelegateReal> delegate;
    std::shared_ptr<webview::SidebarHostApi> hostApi;
    std::shared_ptr<webview::WebViewCoordinator> coordinator;
    bool disposed = false;

    Pane(Loops& loops, std::uint64_t presentation, NativeBridge::TurnLength turn,
         std::shared_ptr<platform::async::FifoLock> deckOrder, CoordinatorParts& parts)
        : loops(loops) {
        delegate = std::make_shared<SidebarHostApiDelegateReal>(
            platform::log::Logger("SidebarHostApiDelegateReal"), models::PresentationId{presentation},
            nullptr, SharedHostApiDelegateReal::Controller{},
            SidebarHostApiDelegateReal::Required{
                loops.loop, loops.scope, [] { return nullptr; },
                []() -> std::shared_ptr<imagescache::ImagesCacheInterface> {
                    return std::make_shared<bridges::testing::FakeImagesCache>();
                },
                std::move(deckOrder), turn},
            SidebarHostApiDelegateReal::Desktop{});
        hostApi = webview::SidebarHostApi::make(
            view->controller, delegate,
            webview::HostApiEnvironment{loops.loop, loops.scope, platform::system::Clocks::real(),
                                        loops.decoding, std::nullopt});
        coordinator = webview::WebViewCoordinator::make(
            view, hostApi,
            webview::WebViewCoordinatorEnvironment{
                .main = loops.loop,
                .scope = loops.scope,
                .notificationCenter = parts.center,
                .workspace = parts.workspace,
                .openPanel = parts.openPanel,
                .savePanel = parts.savePanel,
                .errorPage = [](const std::string&, const std::string&,
                                const std::optional<std::string>&) { return std::string(); },
                .clocks = platform::system::Clocks::real(),
                .systemMajorVersion = 14});
    }
    ~Pane() { dispose(); }
    void dispose() {
        if (!std::exchange(disposed, true))
            coordinator->dispose();
    }
    std::size_t post(const std::string& name, const std::string& body) {
        return view->controller.post(name, webview::testing::serviceFrame(), body);
    }
    const std::optional<ScriptReply>& reply(std::size_t index) const { return view->controller.reply(index); }
};

// A deck of kSlides slides (SlideIDs 256 on), each with a title for its animations, and sidebars over it on
// manual loops the cases turn one item at a time.
class SidebarHostApiTurnsTest : public bridges::testing::BridgeDeckTest {
  protected:
    void SetUp() override {
        BridgeDeckTest::SetUp();
        addSlides(*deck);
    }
    static void addSlides(ppt::Presentation& presentation) {
        for (int i = 0; i < kSlides; ++i) {
            presentation.slides()
                .Append()
                ->shapes()
                .AddTextbox(ppt::Bounds{0, 0, 100, 20}, "Question " + std::to_string(i) + "?")
                ->tags()
                .Set("TAVIT_ELEMENT", "title");
        }
    }
    std::unique_ptr<Pane> pane(Loops& loops, NativeBridge::TurnLength turn, std::uint64_t presentation = 0,
                               std::shared_ptr<platform::async::FifoLock> deckOrder = nullptr) {
        return std::make_unique<Pane>(
            loops, presentation != 0 ? presentation : id, turn,
            deckOrder ? std::move(deckOrder) : std::make_shared<platform::async::FifoLock>(), parts_);
    }

    struct Outcome {
        std::optional<ScriptReply> reply;
        std::vector<std::string> deck;
        std::vector<std::string> lines;
        std::size_t turns = 0;
    };
    // One call over a deck of its own: its answer, the deck and the bridge's lines it left, and the main
    // loop's items it took. `between(deck, n)` runs before the post (n = 0) and after the n-th item.
    Outcome callOnAFreshDeck(NativeBridge::TurnLength turn, const std::string& method,
                             const std::string& body,
                             const std::function<void(ppt::Presentation&, std::size_t)>& between = {}) {
        auto other = app->presentations().Add("/Users/p/Other.pptx");
        addSlides(*other);
        const std::uint64_t otherId = native::g_documents.AddPresentation(other->unknown()).first;
        Outcome outcome;
        {
            Loops loops;
            auto sidebar = pane(loops, turn, otherId);
            log_.clear();
            if (between)
                between(*other, 0);
            const std::size_t index = sidebar->post(method, body);
            loops.deliver();
            outcome.turns = loops.turns([&](std::size_t n) {
                if (between)
                    between(*other, n);
            });
            outcome.reply = sidebar->reply(index);
        }
        for (const auto& record : log_.records())
            outcome.lines.push_back(record.message);
        outcome.deck = deckState(*other);
        native::g_documents.RemovePresentation(other->unknown());
        return outcome;
    }

    // How many of the deck's slides hold a timeline tag; clearing them shows what is written afterwards.
    std::size_t timelinesWritten() const {
        std::size_t count = 0;
        for (const auto& slide : deck->slides().items())
            count += slide->tags().Get("TAVIT_TIMELINE").has_value() ? 1 : 0;
        return count;
    }
    void clearTimelines() {
        for (const auto& slide : deck->slides().items())
            slide->tags().Remove("TAVIT_TIMELINE");
    }

    CoordinatorParts parts_;
};

TEST_F(SidebarHostApiTurnsTest, ACallCarriedOutInTurnsLeavesTheDeckAnswerAndLinesOfOneTurn) {
    const std::string insertion = R"({"type":"TavitPoll","pollUuid":"p%","insertAfterSlideId":"257",)"
                                  R"("content":{"placeholderVersion":%,"interactionType":"MultipleChoice",)"
                                  R"("title":"Inserted %?"}})";
    const auto insertionOf = [&insertion](int n, int version) {
        std::string text = insertion;
        for (const std::string& value : {std::to_string(n), std::to_string(version), std::to_string(n)})
            text.replace(text.find('%'), 1, value);
        return text;
    };
    const struct {
        const char* method;
        std::string body;
        // The elements the list holds: split, each takes a turn of its own.
        std::size_t elements;
    } cases[] = {
        {"updateSlides", updatesBody(3), kUpdated + 2},
        {"getSlidesContent",
         R"({"withoutControlCharacters":false,"slides":[{"id":"257"},{},{"id":"x"},{"id":"256"},{"id":"999"}]})",
         5},
        {"removeSlides", R"({"ids":["258","x","256","256","999"]})", 3},
        {"getPresentation", R"({"withoutSlides":false})", kSlides},
        {"updateSlidesContent",
         R"({"updates":[{"id":"256","updateFields":["title","interactionType"],)"
         R"("expectedContent":{"placeholderVersion":1,"interactionType":"OpenText","title":"New 256"}},)"
         R"({"id":"x","updateFields":["title"],"expectedContent":{"interactionType":"OpenText","title":"Lost"}},)"
         R"({"id":"258","updateFields":["title"],)"
         R"("expectedContent":{"placeholderVersion":2,"interactionType":"OpenText","title":"New 258"}},)"
         R"({"id":"259","updateFields":["title"],)"
         R"("expectedContent":{"placeholderVersion":3,"interactionType":"OpenText","title":"No"}}]})",
         4},
        {"insertSlides",
         R"({"insertions":[)" + insertionOf(0, 1) + "," + insertionOf(1, 2) + "," + insertionOf(2, 7) + "," +
             insertionOf(3, 1) + "]}",
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const Outcome whole = callOnAFreshDeck(kOneTurn, c.method, c.body);
        const Outcome split = callOnAFreshDeck(kEverySlideATurn, c.method, c.body);
        ASSERT_TRUE(whole.reply.has_value());
        EXPECT_FALSE(whole.reply->error) << *whole.reply->error;
        EXPECT_EQ(split.reply, whole.reply);
        EXPECT_EQ(split.deck, whole.deck);
        EXPECT_EQ(split.lines, whole.lines);
        // The body's record reaches the loop in one item, the call runs in its next one; split, each element
        // adds one.
        EXPECT_EQ(whole.turns, 1u);
        EXPECT_GE(split.turns, c.elements + 1);
    }
    // The updates did write: every slide they name has its timeline and animations.
    const Outcome updated = callOnAFreshDeck(kEverySlideATurn, "updateSlides", updatesBody(3));
    ASSERT_EQ(updated.deck.size(), static_cast<std::size_t>(kSlides));
    for (int i = 0; i < kSlides; ++i) {
        const std::string& slide = updated.deck[static_cast<std::size_t>(i)];
        const bool named = i < kUpdated;
        EXPECT_EQ(slide.find("TAVIT_TIMELINE=") != std::string::npos, named) << slide;
        EXPECT_EQ(slide.find("effects: ") != std::string::npos, named) << slide;
    }
}

TEST_F(SidebarHostApiTurnsTest, ASlideRemovedBetweenTwoTurnsIsMetAsAMissingSlideIs) {
    const std::string body = updatesBody(2);
    const auto removeAfter = [](std::size_t item) {
        return [item](ppt::Presentation& other, std::size_t n) {
            if (n == item)
                other.slides().Remove(other.slides().FindBySlideId(258));
        };
    };
    // Split: slide 258 goes once slide 256 is written (the call's start, then slide 256), before its turn.
    const Outcome split = callOnAFreshDeck(kEverySlideATurn, "updateSlides", body, removeAfter(2));
    // In one turn, over a deck that lacks it from the start.
    const Outcome whole = callOnAFreshDeck(kOneTurn, "updateSlides", body, removeAfter(0));
    ASSERT_TRUE(split.reply.has_value());
    EXPECT_EQ(split.reply, whole.reply);
    EXPECT_EQ(split.deck, whole.deck);
    EXPECT_EQ(split.lines, whole.lines);
    EXPECT_EQ(split.deck.size(), static_cast<std::size_t>(kSlides - 1));
    std::size_t missing = 0;
    for (const std::string& line : split.lines)
        missing += line == "updateSlides: Failed to insert slide. HRESULT=E_ABORT (0x80004004)" ? 1 : 0;
    EXPECT_EQ(missing, 1u);
}

TEST_F(SidebarHostApiTurnsTest, TheDecksCallsTakeItInPostingOrderAcrossItsPanesAndReadTheirBodiesThere) {
    Loops loops;
    const auto order = std::make_shared<platform::async::FifoLock>();
    auto first = pane(loops, kEverySlideATurn, id, order);
    auto second = pane(loops, kEverySlideATurn, id, order);
    std::vector<std::string> answered;
    first->view->controller.on_reply = [&](std::size_t i, const ScriptReply&) {
        answered.push_back("first " + std::to_string(i));
    };
    second->view->controller.on_reply = [&](std::size_t i, const ScriptReply&) {
        answered.push_back("second " + std::to_string(i));
    };
    first->post("updateSlides", updatesBody(3));
    const std::size_t read = second->post("getPresentation", R"({"withoutSlides":false})");
    first->post("getSlidesContent", R"({"withoutControlCharacters":false,"slides":[{"id":"256"}]})");
    second->post("updateSlides", updatesBody(1));
    // Only the call that has the deck reads its body; the others hold theirs as posted.
    EXPECT_GT(loops.loop.run_until_idle(), 0u);
    EXPECT_EQ(loops.decoding.run_until_idle(), 1u);
    ASSERT_TRUE(loops.loop.run_next());
    EXPECT_EQ(loops.decoding.run_until_idle(), 0u) << "no body read while the update holds the deck";
    EXPECT_EQ(order->waiting(), 3u);

    while (loops.loop.run_next() || loops.decoding.run_next()) {
    }
    EXPECT_EQ(answered, (std::vector<std::string>{"first 0", "second 0", "first 1", "second 1"}));
    // The read saw every slide the first update wrote.
    ASSERT_TRUE(second->reply(read).has_value());
    const auto& value = second->reply(read)->value;
    ASSERT_TRUE(value.has_value() && std::holds_alternative<std::string>(*value));
    const std::string presentation = std::get<std::string>(*value);
    std::size_t timelines = 0;
    for (std::size_t at = presentation.find("\"timeline\":["); at != std::string::npos;
         at = presentation.find("\"timeline\":[", at + 1))
        ++timelines;
    EXPECT_EQ(timelines, static_cast<std::size_t>(kUpdated)) << presentation;
    EXPECT_FALSE(order->held());
}

// Every way a page's calls stop: none does a native call afterwards, the ones waiting end without the deck
// (and without reading their bodies), none is answered, and another page's call on the deck is answered at
// once.
TEST_F(SidebarHostApiTurnsTest, AtEveryStopTheCallsAtWorkAndThoseWaitingEndBeforeAnyMoreNativeCall) {
    constexpr int kWaiting = 8;
    const struct {
        const char* name;
        std::function<void(Pane&)> stop;
    } cases[] = {
        {"the page's end", [](Pane& pane) { pane.hostApi->end(); }},
        {"its view disposed", [](Pane& pane) { pane.dispose(); }},
        {"another page loaded in its view", [](Pane& pane) { pane.coordinator->loadUrl("https://a.test/"); }},
        {"the page reloaded (the engine starts a navigation)",
         [](Pane& pane) { pane.view->navigation()->did_start_provisional_navigation(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loops loops;
        const auto order = std::make_shared<platform::async::FifoLock>();
        auto stopped = pane(loops, kEverySlideATurn, id, order);
        auto next = pane(loops, kEverySlideATurn, id, order);
        std::vector<std::size_t> calls;
        for (int i = 0; i < kWaiting; ++i)
            calls.push_back(stopped->post("updateSlides", updatesBody(3)));
        loops.deliver();
        // The first call's start, then its first slide.
        ASSERT_TRUE(loops.loop.run_next());
        ASSERT_TRUE(loops.loop.run_next());
        ASSERT_EQ(timelinesWritten(), 1u);
        ASSERT_EQ(order->waiting(), static_cast<std::size_t>(kWaiting - 1));
        clearTimelines();

        c.stop(*stopped);
        EXPECT_EQ(order->waiting(), 0u) << "the waiting calls left the line at the stop";
        EXPECT_EQ(loops.decoding.run_until_idle(), 0u);
        loops.turns();
        EXPECT_EQ(timelinesWritten(), 0u) << "no slide written after the stop";
        for (const std::size_t call : calls)
            EXPECT_FALSE(stopped->reply(call).has_value());
        EXPECT_EQ(loops.scope.size(), 0u);
        EXPECT_FALSE(order->held());

        const std::size_t later = next->post("getCurrentSlideId", "");
        loops.deliver();
        loops.turns();
        EXPECT_TRUE(next->reply(later).has_value());
    }
}

TEST_F(SidebarHostApiTurnsTest, TheRuntimesEndBetweenTwoTurnsDoesNoMoreWorkAndLeavesNothingBehind) {
    const struct {
        const char* name;
        std::function<void(Loops&)> end;
    } cases[] = {
        {"the scope is stopped while the loop still turns (the runtime's settling)",
         [](Loops& loops) { EXPECT_TRUE(loops.scope.settle([&loops] { loops.loop.run_next(); }, 10s)); }},
        {"the loop closes and the scope destroys the calls (the add-in's end)",
         [](Loops& loops) {
             loops.loop.close();
             loops.scope.close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTimelines();
        auto loops = std::make_unique<Loops>();
        const auto order = std::make_shared<platform::async::FifoLock>();
        auto sidebar = pane(*loops, kEverySlideATurn, id, order);
        const std::size_t update = sidebar->post("updateSlides", updatesBody(3));
        const std::size_t waiting = sidebar->post("updateSlides", updatesBody(3));
        loops->deliver();
        // The call's start, then the first slide's turn.
        ASSERT_TRUE(loops->loop.run_next());
        ASSERT_TRUE(loops->loop.run_next());
        ASSERT_EQ(timelinesWritten(), 1u);

        c.end(*loops);
        loops->turns();
        EXPECT_EQ(timelinesWritten(), 1u) << "no slide written after the end";
        EXPECT_FALSE(sidebar->reply(update).has_value());
        EXPECT_FALSE(sidebar->reply(waiting).has_value());
        EXPECT_FALSE(order->held());
        EXPECT_EQ(order->waiting(), 0u);
        // The host API, its delegate and the loops go while nothing of the calls is left to run.
        sidebar.reset();
        loops.reset();
        EXPECT_EQ(timelinesWritten(), 1u);
    }
}

}  // namespace
}  // namespace tavit::addin::hostapi
