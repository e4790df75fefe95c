// A page's call whose natives' work is carried out over several turns of the main loop, through the sidebar's
// host API, its production delegate and the native bridge over a stand-in deck: the same deck, answer and log
// lines as in one turn, later calls kept behind it, a slide gone between two turns met as a missing slide,
// and an end between two turns that does no more work.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../bridges/BridgeFixture.h"
#include "../webview/FakeWebView.h"
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/PageBodies.h"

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

// A deck of kSlides slides (SlideIDs 256 on), each with a title for its animations, and the sidebar's host
// API over its production delegate, on manual loops the cases turn one item at a time.
class SidebarHostApiTurnsTest : public bridges::testing::BridgeDeckTest {
  protected:
    struct Pane {
        platform::async::ManualMainLoop loop;
        platform::async::ManualMainLoop decoding;
        platform::async::AsyncScope scope{"host api calls"};
        webview::testing::FakeUserContentController web;
        std::shared_ptr<SidebarHostApiDelegateReal> delegate;
        std::shared_ptr<webview::SidebarHostApi> hostApi;

        Pane(std::uint64_t presentation, NativeBridge::TurnLength turn) {
            delegate = std::make_shared<SidebarHostApiDelegateReal>(
                platform::log::Logger("SidebarHostApiDelegateReal"), models::PresentationId{presentation},
                nullptr, SharedHostApiDelegateReal::Controller{},
                SidebarHostApiDelegateReal::Required{
                    loop, scope, [] { return nullptr; },
                    []() -> std::shared_ptr<imagescache::ImagesCacheInterface> { return nullptr; }, turn},
                SidebarHostApiDelegateReal::Desktop{});
            hostApi = webview::SidebarHostApi::make(
                web, delegate,
                webview::HostApiEnvironment{loop, scope, platform::system::Clocks::real(), decoding,
                                            std::nullopt});
        }
        ~Pane() {
            decoding.close();
            loop.close();
            scope.close();
        }
        // Posts as the page does and lets the call read its body: its start waits on the main loop.
        std::size_t deliver(const std::string& name, const std::string& body) {
            const std::size_t index = web.post(name, webview::testing::serviceFrame(), body);
            loop.run_until_idle();
            decoding.run_until_idle();
            return index;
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
    };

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
            Pane pane(otherId, turn);
            log_.clear();
            if (between)
                between(*other, 0);
            const std::size_t index = pane.deliver(method, body);
            outcome.turns = pane.turns([&](std::size_t n) {
                if (between)
                    between(*other, n);
            });
            outcome.reply = pane.web.reply(index);
        }
        for (const auto& record : log_.records())
            outcome.lines.push_back(record.message);
        outcome.deck = deckState(*other);
        native::g_documents.RemovePresentation(other->unknown());
        return outcome;
    }
};

TEST_F(SidebarHostApiTurnsTest, ACallCarriedOutInTurnsLeavesTheDeckAnswerAndLinesOfOneTurn) {
    const struct {
        const char* method;
        std::string body;
    } cases[] = {
        {"updateSlides", updatesBody(3)},
        {"getSlidesContent",
         R"({"withoutControlCharacters":false,"slides":[{"id":"257"},{},{"id":"x"},{"id":"256"},{"id":"999"}]})"},
        {"removeSlides", R"({"ids":["258","x","256","256","999"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const Outcome whole = callOnAFreshDeck(kOneTurn, c.method, c.body);
        const Outcome split = callOnAFreshDeck(kEverySlideATurn, c.method, c.body);
        ASSERT_TRUE(whole.reply.has_value());
        EXPECT_EQ(split.reply, whole.reply);
        EXPECT_EQ(split.deck, whole.deck);
        EXPECT_EQ(split.lines, whole.lines);
        // The body's record reaches the loop in one item, the call runs in its next one; split, each element
        // adds one.
        EXPECT_EQ(whole.turns, 1u);
        EXPECT_GE(split.turns, 5u);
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

TEST_F(SidebarHostApiTurnsTest, ALaterCallStartsOnTheDeckOnlyOnceTheCallInTurnsHasAnswered) {
    Pane pane(id, kEverySlideATurn);
    const std::size_t update =
        pane.web.post("updateSlides", webview::testing::serviceFrame(), updatesBody(3));
    const std::size_t read =
        pane.web.post("getPresentation", webview::testing::serviceFrame(), R"({"withoutSlides":false})");
    pane.loop.run_until_idle();
    pane.decoding.run_until_idle();
    // The update's first turn, then the read's start: it waits for the deck.
    ASSERT_TRUE(pane.loop.run_next());
    ASSERT_TRUE(pane.loop.run_next());
    EXPECT_FALSE(pane.web.reply(update).has_value());
    EXPECT_FALSE(pane.web.reply(read).has_value());

    pane.turns();
    EXPECT_EQ(pane.web.reply_order(), (std::vector<std::size_t>{update, read}));
    // The read saw every slide written.
    ASSERT_TRUE(pane.web.reply(read).has_value());
    const auto& value = pane.web.reply(read)->value;
    ASSERT_TRUE(value.has_value() && std::holds_alternative<std::string>(*value));
    const std::string presentation = std::get<std::string>(*value);
    std::size_t timelines = 0;
    for (std::size_t at = presentation.find("\"timeline\":["); at != std::string::npos;
         at = presentation.find("\"timeline\":[", at + 1))
        ++timelines;
    EXPECT_EQ(timelines, static_cast<std::size_t>(kUpdated)) << presentation;
}

TEST_F(SidebarHostApiTurnsTest, AnEndBetweenTwoTurnsDoesNoMoreWorkAndLeavesNothingBehind) {
    const auto written = [this] {
        std::size_t count = 0;
        for (const auto& slide : deck->slides().items())
            count += slide->tags().Get("TAVIT_TIMELINE").has_value() ? 1 : 0;
        return count;
    };
    const struct {
        const char* name;
        std::function<void(Pane&)> end;
        // A call posted afterwards is answered.
        bool servesLaterCalls;
    } cases[] = {
        {"the host API ends (its view is disposed)", [](Pane& pane) { pane.hostApi->end(); }, true},
        {"the scope is stopped while the loop still turns (the runtime's settling)",
         [](Pane& pane) { EXPECT_TRUE(pane.scope.settle([&pane] { pane.loop.run_next(); }, 10s)); }, false},
        {"the loop closes and the scope destroys the call (the add-in's end)",
         [](Pane& pane) {
             pane.loop.close();
             pane.scope.close();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& slide : deck->slides().items())
            slide->tags().Remove("TAVIT_TIMELINE");
        auto pane = std::make_unique<Pane>(id, kEverySlideATurn);
        const std::size_t update = pane->deliver("updateSlides", updatesBody(3));
        // The call's start, then the first slide's turn.
        ASSERT_TRUE(pane->loop.run_next());
        ASSERT_TRUE(pane->loop.run_next());
        ASSERT_EQ(written(), 1u);

        c.end(*pane);
        pane->turns();
        EXPECT_EQ(written(), 1u) << "no slide written after the end";
        EXPECT_FALSE(pane->web.reply(update).has_value());
        if (c.servesLaterCalls) {
            EXPECT_EQ(pane->scope.size(), 0u);
            const std::size_t later = pane->deliver("getCurrentSlideId", "");
            pane->turns();
            EXPECT_TRUE(pane->web.reply(later).has_value());
        }
        // The host API, its delegate and the loops go while nothing of the call is left to run.
        pane.reset();
        EXPECT_EQ(written(), 1u);
    }
}

}  // namespace
}  // namespace tavit::addin::hostapi
