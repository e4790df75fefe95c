// What a page's bodies can make this process hold and how long they can hold its main loop: a page and its
// frames have at most kMostWaitingBytes of bodies waiting for their replies (refused to the page's script
// past it, before they are sent), and a page that posts bodies at the longest as fast as they are answered
// never keeps the main loop from its other work for long.
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "tavit/testing/ChildRun.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/webkitgtk/ScriptMessageWire.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;

// Holds the replies of "hold", answers everything else at once, and keeps the report.
class BytesHandler final : public pw::ScriptMessageHandlerWithReply {
  public:
    void did_receive(pw::UserContentController&, pw::ScriptMessage message, pw::ReplyHandler reply) override {
        const std::size_t size = message.text_body ? message.text_body->size() : 0;
        if (message.name == "hold") {
            held.push_back(size);
            replies.push_back(std::move(reply));
            return;
        }
        if (message.name == "report" && message.text_body) {
            report = *message.text_body;
        } else {
            ++answered;
            sizes.push_back(size);
        }
        reply(pw::ScriptReply{pw::ScriptValue(nullptr), std::nullopt});
    }
    std::vector<std::size_t> held;
    std::vector<pw::ReplyHandler> replies;
    std::size_t answered = 0;
    // The sizes of the bodies answered at once, in the order they reached the handler.
    std::vector<std::size_t> sizes;
    std::string report;
};

std::string quoted(const char* text) {
    return nlohmann::json(text).dump();
}

// The page and a frame of its own each post eight bodies at the longest to "hold", then a short one; once
// the test has answered what it held, the page posts again and reports.
std::string inFlightPage() {
    return R"(<!doctype html><body><script>
const longest = )" +
           std::to_string(wire::kLongestBody) +
           R"(;
const tooMany = )" +
           quoted(wire::kTooManyBytesWaiting) +
           R"(;
const outcomes = [];
function attempt(handler, body) {
  return handler.postMessage(body).then(() => 'accepted', (e) => e.message === tooMany ? 'refused' : e.message);
}
function postAll(handlers, tag) {
  for (let i = 0; i < 8; ++i) outcomes.push(attempt(handlers.hold, tag.repeat(longest)));
  outcomes.push(attempt(handlers.hold, 'short'));
}
window.addEventListener('message', async (event) => {
  if (event.data !== 'frame posted') return;
  postAll(window.webkit.messageHandlers, 'm');
  // Every post is made; the title tells the test so, whatever the bounds refuse.
  document.title = 'posted';
  const results = {outcomes: await Promise.all(outcomes)};
  results.afterTheReplies = await attempt(window.webkit.messageHandlers.text, 'x'.repeat(longest));
  window.webkit.messageHandlers.report.postMessage(JSON.stringify(results));
});
</script><iframe src="/frame.html"></iframe><script>
// The frame's posts go through its own entry points, counted with the page's.
const frame = document.querySelector('iframe');
frame.addEventListener('load', () => {
  const frameHandlers = frame.contentWindow.webkit.messageHandlers;
  for (let i = 0; i < 8; ++i) outcomes.push(attempt(frameHandlers.hold, 'f'.repeat(longest)));
  window.postMessage('frame posted', '*');
});
</script>)";
}

class WebKitGtkScriptMessageBytesTest : public DisplayTest {};

// Also run alone in a child by the memory test below.
TEST_F(WebKitGtkScriptMessageBytesTest, APageAndItsFramesHoldNoMoreThanTheBytesBoundWaiting) {
    auto handler = std::make_shared<BytesHandler>();
    for (const char* name : {"hold", "text", "report"}) {
        view_->add_script_message_handler(handler, pw::ContentWorld::page, name);
    }
    serve_page("/bytes.html", inFlightPage());
    serve_page("/frame.html", "<!doctype html><body>frame</body>");
    view_->load_request(service_.url("/bytes.html"), std::chrono::seconds(60));

    constexpr std::size_t kHeld = wire::kMostWaitingBytes / wire::kLongestBody;
    tavit::testing::waitUntilInMainContext(
        [&] { return handler->held.size() == kHeld && view_->title() == "posted"; },
        "the page's posts to be held or refused");
    // Whatever else the page posted was refused in the web process: nothing more arrives.
    tavit::testing::turnMainContextFor(std::chrono::milliseconds(500));
    EXPECT_EQ(handler->held, std::vector<std::size_t>(kHeld, wire::kLongestBody));
    for (auto& reply : handler->replies) {
        reply(pw::ScriptReply{pw::ScriptValue(nullptr), std::nullopt});
    }
    tavit::testing::waitUntilInMainContext([&] { return !handler->report.empty(); });
    const auto results = nlohmann::json::parse(handler->report);
    const auto outcomes = results["outcomes"].get<std::vector<std::string>>();
    ASSERT_EQ(outcomes.size(), 17u);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "accepted"), static_cast<long>(kHeld));
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "refused"), static_cast<long>(17 - kHeld));
    // Refusal holds nothing back: once the held posts are answered, a body at the longest goes through.
    EXPECT_EQ(results["afterTheReplies"], "accepted");
}

// Once answered, a post's bytes no longer count among its page's: a page with a short post held posts three
// bodies at the longest, one after the other, each answered before the next.
TEST_F(WebKitGtkScriptMessageBytesTest, AnAnsweredPostsBytesAreReleasedWhileAnotherPostWaits) {
    auto handler = std::make_shared<BytesHandler>();
    for (const char* name : {"hold", "text"}) {
        view_->add_script_message_handler(handler, pw::ContentWorld::page, name);
    }
    serve_page("/released.html", R"(<!doctype html><body><script>
const handlers = window.webkit.messageHandlers;
handlers.hold.postMessage('short');
(async () => {
  const body = 'r'.repeat(8388608);
  const outcomes = [];
  for (let i = 0; i < 3; ++i)
    outcomes.push(await handlers.text.postMessage(body).then(() => 'accepted', (e) => e.message));
  document.title = outcomes.join(', ');
})();
</script>)");
    view_->load_request(service_.url("/released.html"), std::chrono::seconds(60));
    tavit::testing::waitUntilInMainContext([&] { return view_->title().has_value(); },
                                           "the long posts' outcomes");
    EXPECT_EQ(view_->title(), "accepted, accepted, accepted");
    EXPECT_EQ(handler->held, std::vector<std::size_t>{5});
    EXPECT_EQ(handler->sizes, std::vector<std::size_t>(3, 8388608));
}

// Bodies reach their handler in the order the page posted them, a long one copied on a worker thread
// included: a short body posted after it waits for it.
TEST_F(WebKitGtkScriptMessageBytesTest, AShortBodyPostedAfterALongOneReachesTheHandlerAfterIt) {
    auto handler = std::make_shared<BytesHandler>();
    view_->add_script_message_handler(handler, pw::ContentWorld::page, "text");
    serve_page("/order.html", R"(<!doctype html><body><script>
const text = window.webkit.messageHandlers.text;
text.postMessage('l'.repeat(8388608));
text.postMessage('short');
</script>)");
    view_->load_request(service_.url("/order.html"), std::chrono::seconds(60));
    tavit::testing::waitUntilInMainContext([&] { return handler->sizes.size() == 2; }, "both bodies");
    EXPECT_EQ(handler->sizes, (std::vector<std::size_t>{8388608, 5}));
}

// A page of one site holds two bodies at the longest and leaves for a page of another site, which the
// engine shows in a web process of its own: that page's own bound would let it have two waiting, but the
// view's refuses the second, which would take the view past three bodies at the longest.
std::string leavingPage(const std::string& next) {
    return R"(<!doctype html><body><script>
const body = 'l'.repeat()" +
           std::to_string(wire::kLongestBody) + R"();
window.webkit.messageHandlers.hold.postMessage(body);
window.webkit.messageHandlers.hold.postMessage(body);
setTimeout(() => { location.href = )" +
           nlohmann::json(next).dump() + R"(; }, 0);
</script>)";
}

std::string arrivingPage() {
    return R"(<!doctype html><body><script>
const body = 'n'.repeat()" +
           std::to_string(wire::kLongestBody) + R"();
const hold = window.webkit.messageHandlers.hold;
hold.postMessage(body);
// Told in the title: while the view is at its bound, a report would be refused too.
hold.postMessage(body).then(() => 'accepted', (e) => e.message).then((second) => { document.title = second; });
</script>)";
}

TEST_F(WebKitGtkScriptMessageBytesTest, AViewHoldsNoMoreThanItsBytesBoundWaitingWhateverPagesPosted) {
    ASSERT_TRUE(allow_tls_certificate_for_host(service_.certificatePem(), "localhost"));
    auto handler = std::make_shared<BytesHandler>();
    view_->add_script_message_handler(handler, pw::ContentWorld::page, "hold");
    std::string next = service_.url("/arriving.html");
    next.replace(next.find("127.0.0.1"), 9, "localhost");
    serve_page("/leaving.html", leavingPage(next));
    serve_page("/arriving.html", arrivingPage());
    view_->load_request(service_.url("/leaving.html"), std::chrono::seconds(60));

    tavit::testing::waitUntilInMainContext([&] { return view_->title().has_value(); },
                                           "the arriving page to tell what its post came to");
    EXPECT_EQ(view_->title(), wire::kTooManyViewBytesWaiting);
    EXPECT_EQ(handler->held, std::vector<std::size_t>(3, wire::kLongestBody));
}

// Before the bound on bytes, the page held every one of its 17 posts here (64 posts of 8 MiB could take
// the process from some 190 MB to over 750 MB); now two bodies at the longest, with their copies on the
// way to the handler, besides the engine's own user-interface side.
constexpr long kHeldBodiesPeakKb = 384 * 1024;

TEST(WebKitGtkScriptMessageBytesMemoryTest, BodiesPastTheBytesBoundNeverReachThisProcess) {
    if (!tavit::testing::kPeakMemoryIsMeaningful || tavit::testing::inChildRun()) {
        GTEST_SKIP() << "peak memory is read only in an uninstrumented build";
    }
    const tavit::testing::ChildRun run = tavit::testing::runCaseInChild(
        "WebKitGtkScriptMessageBytesTest.APageAndItsFramesHoldNoMoreThanTheBytesBoundWaiting");
    EXPECT_TRUE(run.passed);
    EXPECT_LT(run.peak_kb, kHeldBodiesPeakKb);
    RecordProperty("peak_kb", std::to_string(run.peak_kb));
}

// The longest time the main loop went without turning while the page posted: a timer asks to run every
// few milliseconds, and each run notes the time since the last.
class LoopWatch {
  public:
    LoopWatch() : last_(std::chrono::steady_clock::now()) {
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, 5, &LoopWatch::tick, this, nullptr);
    }
    ~LoopWatch() { g_source_remove(source_); }
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;
    std::chrono::milliseconds longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<LoopWatch*>(data);
        const auto now = std::chrono::steady_clock::now();
        self->longest_ = std::max(self->longest_, now - self->last_);
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint source_ = 0;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::duration longest_{};
};

// 160 bodies at the longest (1.3 GB in all) from 16 lanes at once, each posting its next body as soon as the
// one before is answered, and one refused as too many posted again on the page's next turn.
std::string floodPage() {
    return R"(<!doctype html><body><script>
const longest = )" +
           std::to_string(wire::kLongestBody) +
           R"(;
const handlers = window.webkit.messageHandlers;
async function run() {
  await handlers.text.postMessage('start');
  let left = 160, accepted = 0, refused = 0;
  async function lane(tag) {
    const body = tag.repeat(longest);
    while (left > 0) {
      try {
        --left;
        await handlers.text.postMessage(body);
        ++accepted;
      } catch (e) {
        // Past the bound: posted again once the page has had a turn.
        ++left; ++refused;
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
  }
  const lanes = [];
  for (let i = 0; i < 16; ++i) lanes.push(lane(String.fromCharCode(97 + i)));
  await Promise.all(lanes);
  handlers.report.postMessage(JSON.stringify({accepted, refused}));
}
run();
</script>)";
}

// Before the bound on bytes the page kept 16 such bodies in flight here, and the main loop waited seconds at
// a time while they were copied in (2.7 s here on a busy machine, 6.9 s seen with 64). Now at most two wait,
// each copied on a worker thread: some 100 ms at most on the same busy machine, about 800 ms beside a full
// load on every processor (scripts/stress-suite); the bound leaves room for that and still refuses the
// copies made on the loop.
constexpr std::chrono::milliseconds kLongestLoopWait{2000};

TEST_F(WebKitGtkScriptMessageBytesTest, BodiesPostedAsFastAsTheyAreAnsweredNeverHoldTheMainLoopLong) {
    auto handler = std::make_shared<BytesHandler>();
    for (const char* name : {"text", "report"}) {
        view_->add_script_message_handler(handler, pw::ContentWorld::page, name);
    }
    serve_page("/flood.html", floodPage());
    view_->load_request(service_.url("/flood.html"), std::chrono::seconds(60));
    // Watched from the page's first post on: loading the engine's web process is not the page's doing.
    tavit::testing::waitUntilInMainContext([&] { return handler->answered > 0; });
    const LoopWatch watch;
    tavit::testing::waitUntilInMainContext([&] { return !handler->report.empty(); }, "the flood's report");
    const auto results = nlohmann::json::parse(handler->report);
    EXPECT_EQ(results["accepted"], 160);
    if (tavit::testing::kTimeIsMeaningful) {
        EXPECT_LT(watch.longest(), kLongestLoopWait);
    }
    RecordProperty("longest_wait_ms", std::to_string(watch.longest().count()));
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
