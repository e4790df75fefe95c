// A page's call whose natives' work is carried out over several turns of the main loop, through the sidebar's
// host API, its production delegate and the native bridge over a stand-in deck: the same deck, answer and log
// lines as in one turn, later calls of any pane of the deck kept behind it in the order they were posted, a
// slide gone between two turns met as a missing slide, bodies read only once their call has the deck, and
// every stop ending the calls at work and those waiting before any more native call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../bridges/BridgeFixture.h"
#include "../bridges/FakeImagesCache.h"
#include "../webview/FakeWebView.h"
#include "tavit/addin/hostapi/PreparedPictures.h"
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/FifoLock.h"
#include "tavit/async/Gate.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/SleepFor.h"
#include "tavit/native/exports/DeckTextNatives.h"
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

// Pictures from an asset host that answers once `answered` opens (never, unless a case opens it), kept in
// `root`: the picture at the URL, the interaction types' and the fixed ones, as files a slide can show.
class SlowPictures final : public imagescache::ImagesCacheInterface {
  public:
    SlowPictures(platform::async::Gate& answered, std::filesystem::path root)
        : answered_(answered), root_(std::move(root)) {
        std::filesystem::create_directories(root_);
        for (const char* name : {"0123abcd.png", "multiple-choice.svg", "tavit-logo.svg", "mibbo-laptop.svg",
                                 "tavit-logo-white.svg", "info-white.svg"})
            std::ofstream(root_ / name) << "<svg/>";
    }
    ~SlowPictures() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    platform::async::Task<std::string> interactionImagePath(models::InteractionType type) override {
        co_return (root_ / (std::string(models::imageName(type)) + ".svg")).string();
    }
    platform::async::Task<std::string> imagePath(std::string) override {
        co_await answered_.wait();
        co_return (root_ / "0123abcd.png").string();
    }
    platform::async::Task<void> updateCache() override { co_return; }
    platform::async::Task<std::string> interactionImagesRoot() override { co_return root_.string(); }
    platform::async::Task<bool> arePresenterViewImagesCached() override { co_return true; }

  private:
    platform::async::Gate& answered_;
    std::filesystem::path root_;
};

// Pictures from an asset host that serves each after `latency` on the main loop's clock, kept in `root`;
// counts the lookups asked for, those at work, and the most at work at once.
class TimedPictures final : public imagescache::ImagesCacheInterface {
  public:
    TimedPictures(platform::async::Clock& clock, std::chrono::milliseconds latency,
                  std::filesystem::path root)
        : clock_(clock), latency_(latency), root_(std::move(root)) {
        std::filesystem::create_directories(root_);
        for (const char* name : {"0123abcd.png", "multiple-choice.svg", "tavit-logo.svg", "mibbo-laptop.svg",
                                 "tavit-logo-white.svg", "info-white.svg"})
            std::ofstream(root_ / name) << "<svg/>";
    }
    ~TimedPictures() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    platform::async::Task<std::string> interactionImagePath(models::InteractionType type) override {
        co_return (root_ / (std::string(models::imageName(type)) + ".svg")).string();
    }
    platform::async::Task<std::string> imagePath(std::string) override {
        ++asked;
        most = std::max(most, ++atWork);
        // Counted out however the lookup ends, its stop included.
        struct AtWork {
            std::size_t& count;
            ~AtWork() { --count; }
        } const counted{atWork};
        co_await platform::async::sleep_for(clock_, latency_);
        co_return (root_ / "0123abcd.png").string();
    }
    platform::async::Task<void> updateCache() override { co_return; }
    platform::async::Task<std::string> interactionImagesRoot() override { co_return root_.string(); }
    platform::async::Task<bool> arePresenterViewImagesCached() override { co_return true; }

    std::size_t asked = 0;
    std::size_t atWork = 0;
    std::size_t most = 0;

  private:
    platform::async::Clock& clock_;
    std::chrono::milliseconds latency_;
    std::filesystem::path root_;
};

std::filesystem::path picturesFolder(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("tavit-" + name + "-" + std::to_string(::getpid()));
}

// `count` insertions, each with a picture at a URL of its own.
std::string insertionsWithPictures(std::size_t count) {
    return R"({"insertions":)" +
           jsonArray(count,
                     [](std::size_t i) {
                         return R"({"type":"TavitPoll","pollUuid":"p)" + std::to_string(i) +
                                R"(","content":{"placeholderVersion":2,"interactionType":"MultipleChoice",)"
                                R"("interactionImageUrl":"https://assets.test/p)" +
                                std::to_string(i) + R"(.png","title":{"text":"Q?"}}})";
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
    // Runs the main loop one item at a time, and the loop off it (bodies, answers' texts) when it is idle,
    // until both are, calling `between` after each main loop item; how many of those ran.
    std::size_t turns(const std::function<void(std::size_t)>& between = {}) {
        std::size_t count = 0;
        for (;;) {
            if (loop.run_next()) {
                ++count;
                if (between)
                    between(count);
                continue;
            }
            if (!decoding.run_next())
                return count;
        }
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

    // `pictures`: the images cache of every slide request (none: a fake one each); `clock`: the one that ends
    // picture lookups at their bound.
    Pane(Loops& loops, std::uint64_t presentation, NativeBridge::TurnLength turn,
         std::shared_ptr<platform::async::FifoLock> deckOrder, CoordinatorParts& parts,
         std::shared_ptr<imagescache::ImagesCacheInterface> pictures = nullptr,
         platform::async::Clock* clock = nullptr)
        : loops(loops) {
        delegate = std::make_shared<SidebarHostApiDelegateReal>(
            platform::log::Logger("SidebarHostApiDelegateReal"), models::PresentationId{presentation},
            nullptr, SharedHostApiDelegateReal::Controller{},
            SidebarHostApiDelegateReal::Required{
                loops.loop, loops.scope, [] { return nullptr; },
                [pictures]() -> std::shared_ptr<imagescache::ImagesCacheInterface> {
                    if (pictures)
                        return pictures;
                    return std::make_shared<bridges::testing::FakeImagesCache>();
                },
                std::move(deckOrder), turn, clock},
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
                               std::shared_ptr<platform::async::FifoLock> deckOrder = nullptr,
                               std::shared_ptr<imagescache::ImagesCacheInterface> pictures = nullptr,
                               platform::async::Clock* clock = nullptr) {
        return std::make_unique<Pane>(
            loops, presentation != 0 ? presentation : id, turn,
            deckOrder ? std::move(deckOrder) : std::make_shared<platform::async::FifoLock>(), parts_,
            std::move(pictures), clock);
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
        // The answer's text is made off the main loop, which takes it back in a turn of its own.
        std::size_t answerTurns = 0;
    } cases[] = {
        {"updateSlides", updatesBody(3), kUpdated + 2},
        {"getSlidesContent",
         R"({"withoutControlCharacters":false,"slides":[{"id":"257"},{},{"id":"x"},{"id":"256"},{"id":"999"}]})",
         5, 1},
        {"removeSlides", R"({"ids":["258","x","256","256","999"]})", 3},
        {"getPresentation", R"({"withoutSlides":false})", kSlides, 1},
        // Its slides, then their document joined in a turn of its own.
        {"getPresentationAiModelData", "", kSlides + 1},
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
        EXPECT_EQ(whole.turns, 1u + c.answerTurns);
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

// The user edits the deck between two turns of a read: the answer is the deck as it stood after the edit (as
// one turn reads it once the edit is made), each slide once, in the deck's order; a slide there before and
// after is never left out.
TEST_F(SidebarHostApiTurnsTest, AReadOverSeveralTurnsAnswersTheDeckAsItStoodAtOneMomentWhateverTheUserEdits) {
    const struct {
        const char* name;
        std::function<void(ppt::Presentation&)> edit;
    } edits[] = {
        {"a slide the reader passed removed",
         [](ppt::Presentation& deck) { deck.slides().Remove(deck.slides().FindBySlideId(256)); }},
        {"a slide not yet read removed",
         [](ppt::Presentation& deck) { deck.slides().Remove(deck.slides().FindBySlideId(259)); }},
        {"a slide inserted at the front", [](ppt::Presentation& deck) { deck.slides().Insert(1, 12); }},
        {"the last slide moved to the front",
         [](ppt::Presentation& deck) { deck.slides().MoveTo(deck.slides().At(kSlides), 1); }},
        {"a slide the reader passed moved to the end",
         [](ppt::Presentation& deck) { deck.slides().MoveTo(deck.slides().FindBySlideId(256), kSlides); }},
    };
    const struct {
        const char* method;
        const char* body;
    } reads[] = {
        {"getPresentation", R"({"withoutSlides":false})"},
        // The slide an insertion adds (262) first, so that it is asked for before it is there; five slides,
        // as many as the deck holds after a removal.
        {"getSlidesContent",
         R"({"withoutControlCharacters":false,"slides":[{"id":"262"},{"id":"256"},{"id":"257"},{"id":"258"},)"
         R"({"id":"259"}]})"},
        {"getPresentationAiModelData", ""},
    };
    // The call's start, then two slides read.
    constexpr std::size_t kEditedAfter = 3;
    for (const auto& read : reads) {
        for (const auto& e : edits) {
            SCOPED_TRACE(std::string(read.method) + ": " + e.name);
            const Outcome split = callOnAFreshDeck(kEverySlideATurn, read.method, read.body,
                                                   [&](ppt::Presentation& deck, std::size_t n) {
                                                       if (n == kEditedAfter)
                                                           e.edit(deck);
                                                   });
            const Outcome after = callOnAFreshDeck(kOneTurn, read.method, read.body,
                                                   [&](ppt::Presentation& deck, std::size_t n) {
                                                       if (n == 0)
                                                           e.edit(deck);
                                                   });
            ASSERT_TRUE(split.reply.has_value());
            EXPECT_FALSE(split.reply->error);
            EXPECT_EQ(split.reply, after.reply);
            EXPECT_EQ(split.deck, after.deck);
        }
    }
}

// A slide that cannot be read is logged and left out; the deck's other slides are answered.
TEST_F(SidebarHostApiTurnsTest, ASlideWhoseReadFailsIsLeftOutAndTheOtherSlidesAreAnswered) {
    for (const NativeBridge::TurnLength turn : {kOneTurn, kEverySlideATurn}) {
        SCOPED_TRACE(turn == kOneTurn ? "in one turn" : "every slide a turn");
        const Outcome outcome = callOnAFreshDeck(turn, "getPresentation", R"({"withoutSlides":false})",
                                                 [](ppt::Presentation& deck, std::size_t n) {
                                                     if (n == 0)
                                                         deck.slides().FindBySlideId(258)->InjectFault(
                                                             "Tags", ppt::Fault::Fails(E_FAIL));
                                                 });
        ASSERT_TRUE(outcome.reply.has_value() && outcome.reply->value.has_value());
        const auto* answer = std::get_if<std::string>(&*outcome.reply->value);
        ASSERT_NE(answer, nullptr);
        for (int slideId = 256; slideId < 256 + kSlides; ++slideId) {
            const bool listed =
                answer->find("\"id\":\"" + std::to_string(slideId) + "\"") != std::string::npos;
            EXPECT_EQ(listed, slideId != 258) << slideId << " in " << *answer;
        }
        EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(),
                            "Failed to read slide 258. HRESULT=E_FAIL (0x80004005)"),
                  outcome.lines.end());
    }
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

// Each method that works on the deck, posted from another pane while a split update holds it: it reads no
// body and is not answered until the update has answered.
TEST_F(SidebarHostApiTurnsTest, EachOfTheDecksMethodsWaitsForTheHolderAndReadsNoBodyUntilItHasAnswered) {
    const struct {
        const char* method;
        const char* body;
    } cases[] = {
        {"addPresentationTags", R"({"TAVIT_X":"1"})"},
        {"deletePresentationTags", R"(["TAVIT_X"])"},
        {"getPresentationTags", R"(["TAVIT_X"])"},
        {"getCurrentSlideId", ""},
        {"getPresentation", R"({"withoutSlides":false})"},
        {"getPresentationAiModelData", ""},
        {"getSlideIndexFromSlideId", R"({"id":"257"})"},
        {"getSlidesContent", R"({"withoutControlCharacters":false,"slides":[{"id":"256"}]})"},
        {"insertSlides", R"({"insertions":[]})"},
        {"openPresentMode", R"({"fromCurrentSlide":true})"},
        {"removeSlides", R"({"ids":[]})"},
        {"updatePresentation", R"({"update":{"eventUuid":"e","eventSectionUuid":"s"}})"},
        {"updateSlides", R"({"updates":[]})"},
        {"updateSlidesContent", R"({"updates":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        Loops loops;
        const auto order = std::make_shared<platform::async::FifoLock>();
        auto holder = pane(loops, kEverySlideATurn, id, order);
        auto other = pane(loops, kEverySlideATurn, id, order);
        std::vector<std::string> answered;
        holder->view->controller.on_reply = [&](std::size_t, const ScriptReply&) {
            answered.push_back("update");
        };
        other->view->controller.on_reply = [&](std::size_t, const ScriptReply&) {
            answered.push_back(c.method);
        };
        holder->post("updateSlides", updatesBody(3));
        const std::size_t call = other->post(c.method, c.body);
        EXPECT_GT(loops.loop.run_until_idle(), 0u);
        EXPECT_EQ(loops.decoding.run_until_idle(), 1u) << "the update's body alone";
        // The update's start, then its first slide.
        ASSERT_TRUE(loops.loop.run_next());
        ASSERT_TRUE(loops.loop.run_next());
        EXPECT_EQ(loops.decoding.run_until_idle(), 0u) << "no body read while the update holds the deck";
        EXPECT_FALSE(other->reply(call).has_value());
        EXPECT_EQ(order->waiting(), 1u);
        while (loops.loop.run_next() || loops.decoding.run_next()) {
        }
        EXPECT_EQ(answered, (std::vector<std::string>{"update", c.method}));
        EXPECT_FALSE(order->held());
    }
}

// An insertion whose picture is looked up on the asset host lets go of the deck meanwhile: another pane's
// call on the deck is answered at once. The insertion goes on with the picture when it comes within the
// bound, with its type's picture at the bound when the host never answers, and unanswered when its view goes.
TEST_F(SidebarHostApiTurnsTest, AnInsertionLetsGoOfTheDeckWhileItsPictureIsLookedUpAndGoesOnWithinTheBound) {
    const std::string body =
        R"({"insertions":[{"type":"TavitPoll","pollUuid":"p0","insertAfterSlideId":"257","content":)"
        R"({"placeholderVersion":2,"interactionType":"MultipleChoice",)"
        R"("interactionImageUrl":"https://assets.test/p.png","title":{"text":"Q?"}}}]})";
    const std::string fallback =
        "Failed to cache interaction image from URL. Falling back to interaction type image.";
    enum class Host { answersIn5s, neverAnswers, neverAnswersAndTheViewGoes };
    const struct {
        const char* name;
        Host host;
    } cases[] = {
        {"an asset host that answers in 5 s", Host::answersIn5s},
        {"an asset host that never answers", Host::neverAnswers},
        {"the view disposed while the host does not answer", Host::neverAnswersAndTheViewGoes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loops loops;
        platform::async::Gate answered;
        const auto order = std::make_shared<platform::async::FifoLock>();
        auto inserting = pane(loops, kOneTurn, id, order,
                              std::make_shared<SlowPictures>(
                                  answered, std::filesystem::temp_directory_path() /
                                                ("tavit-slow-pictures-" + std::to_string(::getpid()))),
                              &loops.loop.clock());
        auto other = pane(loops, kOneTurn, id, order);
        if (c.host == Host::answersIn5s) {
            loops.loop.clock().schedule_at(loops.loop.clock().now() + 5s, [&answered] { answered.open(); });
        }
        const auto drain = [&loops] {
            while (loops.loop.run_next() || loops.decoding.run_next()) {
            }
        };
        const std::size_t slidesBefore = deck->slides().items().size();
        log_.clear();
        const std::size_t insertion = inserting->post("insertSlides", body);
        drain();
        EXPECT_FALSE(inserting->reply(insertion).has_value());
        EXPECT_FALSE(order->held()) << "the deck is let go while the picture is looked up";
        const std::size_t read = other->post("getPresentationTags", R"(["TAVIT_X"])");
        drain();
        EXPECT_TRUE(other->reply(read).has_value()) << "another pane's call does not wait for the host";

        if (c.host == Host::neverAnswersAndTheViewGoes) {
            inserting->dispose();
        }
        loops.loop.advance(PreparedPictures::kLookupBound);
        drain();
        EXPECT_FALSE(order->held());
        const auto records = log_.records();
        const bool fellBack = std::any_of(records.begin(), records.end(), [&](const auto& record) {
            return record.message.starts_with(fallback);
        });
        if (c.host == Host::neverAnswersAndTheViewGoes) {
            EXPECT_FALSE(inserting->reply(insertion).has_value()) << "a stopped call is not answered";
            EXPECT_EQ(deck->slides().items().size(), slidesBefore);
            continue;
        }
        ASSERT_TRUE(inserting->reply(insertion).has_value());
        const auto& reply = *inserting->reply(insertion);
        EXPECT_FALSE(reply.error);
        EXPECT_EQ(deck->slides().items().size(), slidesBefore + 1);
        EXPECT_EQ(fellBack, c.host == Host::neverAnswers);
    }
}

// Pictures on a slow asset host, each served in 200 ms: every slide of a large insertion gets its own, and
// the call waits about as long as its slowest round of lookups, which run side by side, a few at a time,
// each within its own bound, not for the sum of them.
TEST_F(SidebarHostApiTurnsTest, EveryPictureASlowHostServesWithinTheRequestsTimeOutReachesItsSlide) {
    constexpr auto kLatency = 200ms;
    const std::string fallback = "Failed to cache interaction image from URL.";
    for (const std::size_t count : {std::size_t{60}, std::size_t{200}}) {
        SCOPED_TRACE(count);
        Loops loops;
        auto pictures =
            std::make_shared<TimedPictures>(loops.loop.clock(), kLatency, picturesFolder("timed-pictures"));
        auto sidebar = pane(loops, kOneTurn, id, nullptr, pictures, &loops.loop.clock());
        const std::size_t slidesBefore = deck->slides().items().size();
        log_.clear();
        const auto started = loops.loop.clock().now();
        const std::size_t insertion = sidebar->post("insertSlides", insertionsWithPictures(count));
        for (int step = 0; step < 10'000; ++step) {
            while (loops.loop.run_next() || loops.decoding.run_next()) {
            }
            if (sidebar->reply(insertion))
                break;
            loops.loop.advance(10ms);
        }
        const auto waited = loops.loop.clock().now() - started;
        ASSERT_TRUE(sidebar->reply(insertion).has_value());
        EXPECT_FALSE(sidebar->reply(insertion)->error);
        EXPECT_EQ(deck->slides().items().size(), slidesBefore + count);
        const auto records = log_.records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const auto& record) { return record.message.starts_with(fallback); }),
                  0);
        EXPECT_EQ(pictures->asked, count);
        EXPECT_EQ(pictures->most, PreparedPictures::kParallelLookups);
        const std::size_t rounds =
            (count + PreparedPictures::kParallelLookups - 1) / PreparedPictures::kParallelLookups;
        EXPECT_LE(waited, rounds * kLatency + 10ms);
        EXPECT_LT(waited, count * kLatency / 2) << "far from the sum of the lookups";
    }
}

// A stop of the call (its view disposed) ends its picture lookups at once, long before their bound: none is
// left at work, none starts afterwards, nothing of the call stays in its scope, and it is not answered.
TEST_F(SidebarHostApiTurnsTest, AStopEndsThePictureLookupsAtOnce) {
    Loops loops;
    auto pictures = std::make_shared<TimedPictures>(loops.loop.clock(), PreparedPictures::kLookupBound * 2,
                                                    picturesFolder("stopped-pictures"));
    const auto order = std::make_shared<platform::async::FifoLock>();
    auto sidebar = pane(loops, kOneTurn, id, order, pictures, &loops.loop.clock());
    const std::size_t slidesBefore = deck->slides().items().size();
    const std::size_t insertion = sidebar->post("insertSlides", insertionsWithPictures(20));
    loops.deliver();
    loops.turns();
    ASSERT_EQ(pictures->atWork, PreparedPictures::kParallelLookups);

    sidebar->dispose();
    loops.turns();
    EXPECT_EQ(pictures->atWork, 0u);
    EXPECT_EQ(pictures->asked, PreparedPictures::kParallelLookups);
    EXPECT_EQ(loops.scope.size(), 0u);
    EXPECT_FALSE(order->held());
    EXPECT_FALSE(sidebar->reply(insertion).has_value());
    EXPECT_EQ(deck->slides().items().size(), slidesBefore);
}

// A pane's calls answer in the order it posted them: its read posted after its insertion, which waits on
// its picture, waits for the insertion and sees its slide. The deck is free meanwhile: another pane's read
// goes first, without it.
TEST_F(SidebarHostApiTurnsTest, APanesCallsAnswerInTheOrderItPostedThemWhileAnotherPaneMayGoFirst) {
    const std::string insertion =
        R"({"insertions":[{"type":"TavitPoll","pollUuid":"p-in-order","insertAfterSlideId":"257","content":)"
        R"({"placeholderVersion":2,"interactionType":"MultipleChoice",)"
        R"("interactionImageUrl":"https://assets.test/p.png","title":{"text":"Q?"}}}]})";
    const std::string read = R"({"withoutSlides":false})";
    Loops loops;
    platform::async::Gate answered;
    const auto order = std::make_shared<platform::async::FifoLock>();
    auto inserting = pane(loops, kOneTurn, id, order,
                          std::make_shared<SlowPictures>(answered, picturesFolder("ordered-pictures")),
                          &loops.loop.clock());
    auto other = pane(loops, kOneTurn, id, order);
    const auto drain = [&loops] {
        while (loops.loop.run_next() || loops.decoding.run_next()) {
        }
    };
    const std::size_t inserted = inserting->post("insertSlides", insertion);
    const std::size_t ownRead = inserting->post("getPresentation", read);
    const std::size_t ownTags = inserting->post("getPresentationTags", R"(["TAVIT_X"])");
    drain();
    const std::size_t otherRead = other->post("getPresentation", read);
    drain();
    EXPECT_FALSE(inserting->reply(ownRead).has_value()) << "the pane's read waits for its insertion";
    EXPECT_FALSE(inserting->reply(ownTags).has_value());
    ASSERT_TRUE(other->reply(otherRead).has_value()) << "another pane's read does not wait for the host";
    EXPECT_FALSE(order->held());

    answered.open();
    drain();
    EXPECT_EQ(inserting->view->controller.reply_order(),
              (std::vector<std::size_t>{inserted, ownRead, ownTags}));
    const auto textOf = [](const std::optional<ScriptReply>& reply) {
        const auto* text = reply && reply->value ? std::get_if<std::string>(&*reply->value) : nullptr;
        return text != nullptr ? *text : std::string();
    };
    EXPECT_NE(textOf(inserting->reply(ownRead)).find("p-in-order"), std::string::npos);
    EXPECT_EQ(textOf(other->reply(otherRead)).find("p-in-order"), std::string::npos);
    EXPECT_FALSE(order->held());
}

// The texts an insertion or a content update has a slide show or keep are bounded as a tag's value: a slide
// with one past the bound is refused, and logged, before any native call for it; the call's other slides go
// on.
TEST_F(SidebarHostApiTurnsTest, ASlideWhoseTextIsPastTheBoundIsRefusedBeforeAnyOfItIsWritten) {
    const std::size_t bound = NativeBridge::kMaximumSlideTextBytes;
    const auto insertion = [](const std::string& poll, std::size_t titleBytes) {
        return R"({"type":"TavitPoll","pollUuid":")" + poll +
               R"(","content":{"placeholderVersion":1,"interactionType":"Quiz","title":")" +
               std::string(titleBytes, 't') + R"("}})";
    };
    const Outcome inserted =
        callOnAFreshDeck(kOneTurn, "insertSlides",
                         R"({"insertions":[)" + insertion("p1", bound + 1) + "," +
                             insertion(std::string(bound + 1, 'p'), 4) + "," + insertion("p3", 4) + "]}");
    ASSERT_TRUE(inserted.reply.has_value() && inserted.reply->value.has_value());
    const auto* ids = std::get_if<std::string>(&*inserted.reply->value);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(std::count(ids->begin(), ids->end(), ','), 0) << "one slide inserted: " << *ids;
    EXPECT_EQ(inserted.deck.size(), static_cast<std::size_t>(kSlides + 1));

    const Outcome updated = callOnAFreshDeck(
        kOneTurn, "updateSlidesContent",
        R"({"updates":[{"id":"256","updateFields":["title"],"expectedContent":{"placeholderVersion":1,)"
        R"("interactionType":"Quiz","title":")" +
            std::string(bound + 1, 't') + R"("}}]})");
    ASSERT_TRUE(updated.reply.has_value());
    EXPECT_FALSE(updated.reply->error);
    EXPECT_EQ(updated.deck.front().find("[Question 0?]") != std::string::npos, true) << "the title is kept";
    std::vector<std::string> refusals;
    for (const Outcome* outcome : {&inserted, &updated}) {
        for (const std::string& line : outcome->lines) {
            if (line.starts_with("Refused the"))
                refusals.push_back(line.substr(0, 40));
        }
    }
    EXPECT_EQ(refusals, (std::vector<std::string>{"Refused the slide for poll p1: its title",
                                                  "Refused the slide for poll ppppppppppppp",
                                                  "Refused the content of slide 256: its ti"}));
}

// Every text a page writes into the deck is bounded before anything of its slide is written: each text of
// each timeline step, the timeline as a whole and a second-layout slide's content document. At the bound the
// slide is written; past it (by a byte, by a character across the bound, by a thousand steps of 7 KiB) it is
// refused with one line and the call's other slide is written.
TEST_F(SidebarHostApiTurnsTest, EveryTextAPageWritesIsBoundedBeforeAnythingOfItsSlideIsWritten) {
    const std::size_t bound = NativeBridge::kMaximumSlideTextBytes;
    const auto step = [](const std::string& screen, const std::string& question) {
        return R"({"screen":")" + screen + R"(","pollQuestionUuid":")" + question + R"("})";
    };
    const auto steps = [&step](std::size_t count, const std::string& screen) {
        return jsonArray(count, [&](std::size_t) { return step(screen, "q"); });
    };
    // A second-layout content object of exactly `bytes` as compact JSON, its texts each within the bound.
    const auto content = [](std::size_t bytes) {
        std::string text = R"({"placeholderVersion":2,"interactionType":"Quiz")";
        for (int i = 0; text.size() + 1 < bytes; ++i) {
            const std::string key = R"(,"p)" + std::to_string(i) + R"(":")";
            const std::size_t room = bytes - 1 - text.size() - key.size() - 1;
            text += key + std::string(std::min<std::size_t>(room, 30'000), 'c') + "\"";
        }
        return text + "}";
    };
    // A second-layout content object whose title holds `text` (as JSON text).
    const auto titled = [](const std::string& text) {
        return R"({"placeholderVersion":2,"interactionType":"Quiz","title":{"text":")" + text + R"("}})";
    };
    const auto updates = [](const std::string& timeline) {
        return R"({"updates":[{"id":"256","timeline":)" + timeline +
               R"(},{"id":"257","timeline":[{"screen":"question"}]}]})";
    };
    const auto insertions = [](const std::string& timeline, const std::string& first) {
        const std::string second = R"({"placeholderVersion":2,"interactionType":"Quiz"})";
        return R"({"insertions":[{"type":"TavitPoll","pollUuid":"p1","timeline":)" + timeline +
               R"(,"content":)" + first + R"(},{"type":"TavitPoll","pollUuid":"p2","content":)" + second + "}]}";
    };
    const auto contentUpdate = [](const std::string& first) {
        return R"({"updates":[{"id":"256","updateFields":["title"],"expectedContent":)" + first +
               R"(},{"id":"257","updateFields":["title"],"expectedContent":{"placeholderVersion":1,)"
               R"("interactionType":"Quiz","title":"Kept apart"}}]})";
    };
    const std::string atBound = steps(1, std::string(bound, 's'));
    const std::string small = R"([{"screen":"question"}])";
    const std::string plainContent = R"({"placeholderVersion":2,"interactionType":"Quiz"})";
    const struct {
        const char* name;
        const char* method;
        std::string body;
        // The refusal's start, or none: written.
        std::optional<std::string> refused;
    } cases[] = {
        {"a step's screen at the bound", "updateSlides", updates(atBound), std::nullopt},
        {"a step's question id one past", "updateSlides",
         updates("[" + step("results", std::string(bound + 1, 'q')) + "]"),
         "updateSlides: Refused slide 256: its timeline[0].pollQuestionUuid of 32769 bytes"},
        {"a character of two bytes across the bound", "updateSlides",
         updates(steps(1, std::string(bound - 1, 's') + "\xC3\xA9")),
         "updateSlides: Refused slide 256: its timeline[0].screen of 32769 bytes"},
        {"1,000 steps of 7 KiB", "updateSlides", updates(steps(1'000, std::string(7 * 1024, 's'))),
         "updateSlides: Refused slide 256: its timeline's texts of"},
        {"an insertion's step at the bound", "insertSlides", insertions(atBound, plainContent), std::nullopt},
        {"an insertion's step one past", "insertSlides",
         insertions(steps(1, std::string(bound + 1, 's')), plainContent),
         "Refused the slide for poll p1: its timeline[0].screen of 32769 bytes"},
        {"an insertion of 1,000 steps of 7 KiB", "insertSlides",
         insertions(steps(1'000, std::string(7 * 1024, 's')), plainContent),
         "Refused the slide for poll p1: its timeline's texts of"},
        {"an insertion's content at the bound", "insertSlides",
         insertions(small, content(NativeBridge::kMaximumSlideContentJsonBytes)), std::nullopt},
        {"an insertion's content one past", "insertSlides",
         insertions(small, content(NativeBridge::kMaximumSlideContentJsonBytes + 1)),
         "Refused the slide for poll p1: its content of 131073 bytes"},
        {"an insertion's content text at the bound, an escape last", "insertSlides",
         insertions(small, titled(std::string(bound - 2, 't') + "\\u00e9")), std::nullopt},
        {"an insertion's content text one past", "insertSlides",
         insertions(small, titled(std::string(bound - 1, 't') + "\\u00e9")),
         "Refused the slide for poll p1: its content's text of 32769 bytes"},
        {"a content update's content text one past", "updateSlidesContent",
         contentUpdate(titled(std::string(bound + 1, 't'))),
         "Refused the content of slide 256: its content's text of 32769 bytes"},
        {"a content update's content at the bound", "updateSlidesContent",
         contentUpdate(content(NativeBridge::kMaximumSlideContentJsonBytes)), std::nullopt},
        {"a content update's content one past", "updateSlidesContent",
         contentUpdate(content(NativeBridge::kMaximumSlideContentJsonBytes + 1)),
         "Refused the content of slide 256: its content of 131073 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.body.size(), std::size_t{8} << 20);
        const Outcome outcome = callOnAFreshDeck(kOneTurn, c.method, c.body);
        ASSERT_TRUE(outcome.reply.has_value());
        EXPECT_FALSE(outcome.reply->error) << *outcome.reply->error;
        std::vector<std::string> refusals;
        for (const std::string& line : outcome.lines) {
            if (line.find("Refused") != std::string::npos)
                refusals.push_back(line);
        }
        ASSERT_EQ(refusals.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_TRUE(refusals.front().starts_with(*c.refused)) << refusals.front();
        }
        // What was written of the first slide, and the second slide written either way.
        const std::string method = c.method;
        if (method == "updateSlides") {
            EXPECT_EQ(outcome.deck[0].find("TAVIT_TIMELINE=") != std::string::npos, !c.refused);
            EXPECT_NE(outcome.deck[1].find("TAVIT_TIMELINE="), std::string::npos);
        } else if (method == "insertSlides") {
            ASSERT_TRUE(outcome.reply->value.has_value());
            const auto* ids = std::get_if<std::string>(&*outcome.reply->value);
            ASSERT_NE(ids, nullptr);
            EXPECT_EQ(std::count(ids->begin(), ids->end(), ','), c.refused ? 0 : 1) << *ids;
            EXPECT_EQ(outcome.deck.size(), static_cast<std::size_t>(kSlides + (c.refused ? 1 : 2)));
        } else {
            const bool reached = std::any_of(outcome.lines.begin(), outcome.lines.end(), [](const auto& line) {
                return line.starts_with("Updating slide 256 content.");
            });
            EXPECT_EQ(reached, !c.refused);
            EXPECT_NE(outcome.deck[1].find("[Kept apart]"), std::string::npos) << outcome.deck[1];
        }
    }
}

// The deck's text read in turns is the text of one native call over the same deck, byte for byte: notes,
// hidden and placeholder slides, a table.
TEST_F(SidebarHostApiTurnsTest, TheDecksTextReadInTurnsIsTheTextOfOneCall) {
    auto& slides = deck->slides();
    slides.At(2)->SetHidden(true);
    slides.At(3)->SetNotesText("Ask\nthen wait \"long\"");
    slides.At(4)->tags().Set("TAVIT_TYPE", "TavitPoll");
    ppt::Table& table = *slides.At(5)->shapes().AddTable(2, 2, ppt::Bounds{0, 40, 100, 40})->table();
    table.CellShape(1, 1).SetText("a");
    table.CellShape(2, 2).SetText("d");
    char* json = nullptr;
    ASSERT_EQ(VeVezovBridge_GetPresentationAiModelData_Native(id, &json), S_OK);
    const std::string oneCall = json;
    std::free(json);
    for (const NativeBridge::TurnLength turn : {kOneTurn, kEverySlideATurn}) {
        SCOPED_TRACE(turn == kOneTurn ? "in one turn" : "every slide a turn");
        Loops loops;
        auto sidebar = pane(loops, turn);
        const std::size_t call = sidebar->post("getPresentationAiModelData", "");
        loops.deliver();
        const std::size_t turns = loops.turns();
        ASSERT_TRUE(sidebar->reply(call).has_value() && sidebar->reply(call)->value.has_value());
        EXPECT_EQ(std::get<std::string>(*sidebar->reply(call)->value), oneCall);
        EXPECT_GE(turns, turn == kOneTurn ? 1u : static_cast<std::size_t>(kSlides));
    }
}

// A deck closed while a read is under way (between two of its turns): the read ends with one line and the
// answer a presentation that is not open gets, not what was read nor a line per slide left.
TEST_F(SidebarHostApiTurnsTest, ADeckClosedDuringAReadEndsItWithOneLineAndTheAnswerOfADeckNotOpen) {
    const struct {
        const char* method;
        const char* body;
    } reads[] = {
        {"getPresentation", R"({"withoutSlides":false})"},
        {"getSlidesContent",
         R"({"withoutControlCharacters":false,"slides":[{"id":"256"},{"id":"x"},{"id":"257"},{"id":"258"},)"
         R"({"id":"259"},{"id":"260"}]})"},
        {"getPresentationAiModelData", ""},
    };
    const auto closeAfter = [](std::size_t item) {
        return [item](ppt::Presentation& deck, std::size_t n) {
            if (n == item)
                native::g_documents.RemovePresentation(deck.unknown());
        };
    };
    const auto failures = [](const Outcome& outcome) {
        return std::count_if(outcome.lines.begin(), outcome.lines.end(),
                             [](const std::string& line) { return line.find("HRESULT=") != std::string::npos; });
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.method);
        // Closed once the call began and read two slides; and before the call began.
        const Outcome closed = callOnAFreshDeck(kEverySlideATurn, read.method, read.body, closeAfter(3));
        const Outcome notOpen = callOnAFreshDeck(kEverySlideATurn, read.method, read.body, closeAfter(0));
        ASSERT_TRUE(closed.reply.has_value());
        EXPECT_FALSE(closed.reply->error);
        EXPECT_EQ(closed.reply, notOpen.reply);
        EXPECT_EQ(failures(closed), 1) << ::testing::PrintToString(closed.lines);
        EXPECT_LE(failures(notOpen), 1) << ::testing::PrintToString(notOpen.lines);
    }
}

// A deck the user edits at every look of a read: the read ends at the look limit with one warning, and
// answers the slides of the last look as far as they were read, each once.
TEST_F(SidebarHostApiTurnsTest, ADeckEditedAtEveryLookEndsTheReadAtTheLookLimit) {
    const struct {
        const char* method;
        const char* body;
        const char* warning;
    } reads[] = {
        {"getPresentation", R"({"withoutSlides":false})", "The deck changed at every one of 8 looks while it was read"},
        {"getPresentationAiModelData", "", "The deck changed at every one of 8 looks while its text was read"},
    };
    // A read that never stops looking ends with the edits, long after the limit.
    constexpr std::size_t kEdits = 400;
    for (const auto& read : reads) {
        SCOPED_TRACE(read.method);
        std::size_t edits = 0;
        const Outcome outcome =
            callOnAFreshDeck(kEverySlideATurn, read.method, read.body, [&](ppt::Presentation& deck, std::size_t n) {
                if (n > 0 && edits < kEdits) {
                    deck.slides().Insert(1, 12);
                    ++edits;
                }
            });
        EXPECT_LT(edits, kEdits) << "the read ended before the edits did";
        EXPECT_EQ(std::count_if(outcome.lines.begin(), outcome.lines.end(),
                                [&](const std::string& line) { return line.starts_with(read.warning); }),
                  1);
        ASSERT_TRUE(outcome.reply.has_value() && outcome.reply->value.has_value());
        const std::string& answer = std::get<std::string>(*outcome.reply->value);
        std::size_t answered = 0;
        for (std::size_t slideId = 256; slideId < 256 + kSlides + edits; ++slideId) {
            const std::string key = "\"id\":\"" + std::to_string(slideId) + "\"";
            const std::size_t at = answer.find(key);
            answered += at != std::string::npos ? 1 : 0;
            EXPECT_TRUE(at == std::string::npos || answer.find(key, at + 1) == std::string::npos) << slideId;
        }
        EXPECT_GE(answered, static_cast<std::size_t>(kSlides)) << "the slides there from the start";
    }
}

// The page's periodic poll of one slide reads that slide alone, whatever the deck holds: no look at the
// deck's slides, in one turn or split.
TEST_F(SidebarHostApiTurnsTest, APollOfOneSlideReadsThatSlideAlone) {
    while (deck->slides().items().size() < 1'000)
        deck->slides().Append();
    for (const NativeBridge::TurnLength turn : {kOneTurn, kEverySlideATurn}) {
        SCOPED_TRACE(turn == kOneTurn ? "in one turn" : "every slide a turn");
        Loops loops;
        auto sidebar = pane(loops, turn);
        deck->slides().ClearCallLog();
        const std::size_t call = sidebar->post(
            "getSlidesContent",
            R"({"withoutControlCharacters":true,"isPeriodicPolling":true,"slides":[{"id":"258"}]})");
        loops.deliver();
        loops.turns();
        ASSERT_TRUE(sidebar->reply(call).has_value() && sidebar->reply(call)->value.has_value());
        EXPECT_NE(std::get<std::string>(*sidebar->reply(call)->value).find("Question 2?"), std::string::npos);
        EXPECT_EQ(deck->slides().CallsTo("FindBySlideID").size(), 1u);
        EXPECT_TRUE(deck->slides().CallsTo("Item").empty()) << "the deck's slides are not walked";
    }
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
