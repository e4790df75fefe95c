// What a page can make this process hold through its handler entry points: no body longer than the wire's
// limit (refused in the web process, before it is sent) and no more than a bounded number of posts waiting
// for their replies. Each refusal reaches the page's script as the failure of its call.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "tavit/testing/ChildRun.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/webkitgtk/ScriptMessageWire.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;

// Answers "text" at once with its length and keeps every message; holds the replies of "hold".
class LimitsHandler final : public pw::ScriptMessageHandlerWithReply {
  public:
    void did_receive(pw::UserContentController&, pw::ScriptMessage message, pw::ReplyHandler reply) override {
        if (message.name == "hold") {
            ++held;
            replies.push_back(std::move(reply));
            return;
        }
        received.push_back(message.text_body ? message.text_body->size() : 0);
        if (message.name == "report" && message.text_body) {
            report = *message.text_body;
        }
        reply(pw::ScriptReply{pw::ScriptValue(nullptr), std::nullopt});
    }
    std::vector<std::size_t> received;
    std::size_t held = 0;
    std::vector<pw::ReplyHandler> replies;
    std::string report;
};

// Posts bodies past the limit, one at it, then 2,000 posts at once to a handler that holds its replies,
// and reports what each call came to.
std::string limitsPage() {
    return R"(<!doctype html><body><script>
const handlers = window.webkit.messageHandlers;
async function attempt(body) {
  try { await handlers.text.postMessage(body); return 'accepted'; } catch (e) { return 'refused: ' + e.message; }
}
async function run() {
  const longest = 8388608;
  const results = {};
  // One byte too long; fewer UTF-16 units than the limit but more UTF-8 bytes; two of 96 MB.
  results.ascii = await attempt('x'.repeat(longest + 1));
  results.wide = await attempt('\u00e9'.repeat(longest / 2 + 1));
  results.huge = [];
  for (let i = 0; i < 2; ++i) results.huge.push(await attempt(String.fromCharCode(97 + i).repeat(96 * 1024 * 1024)));
  results.atTheLimit = await attempt('y'.repeat(longest));
  // Refusals come at once; the held posts are answered only once the test has counted them, and the
  // page can report only then: while 64 posts wait, its report would be refused too.
  let refused = 0, others = [], answered = 0;
  const total = 2000;
  for (let i = 0; i < total; ++i) {
    handlers.hold.postMessage(String(i)).then(async () => {
      if (++answered !== 64) return;
      results.refused = refused; results.others = others.slice(0, 3);
      results.afterTheReplies = await attempt('after the replies');
      handlers.report.postMessage(JSON.stringify(results));
    }, (e) => {
      if (e.message === ')" +
           std::string(wire::kTooManyWaiting) + R"(') ++refused; else others.push(e.message);
    });
  }
}
run();
</script>)";
}

class WebKitGtkScriptMessageLimitsTest : public DisplayTest {};

// Also run alone in a child by the memory test below.
TEST_F(WebKitGtkScriptMessageLimitsTest, BodiesPastTheLimitAndPostsPastTheWaitingBoundAreRefusedToThePage) {
    auto handler = std::make_shared<LimitsHandler>();
    for (const char* name : {"text", "hold", "report"}) {
        view_->add_script_message_handler(handler, pw::ContentWorld::page, name);
    }
    serve_page("/limits.html", limitsPage());
    view_->load_request(service_.url("/limits.html"), std::chrono::seconds(60));

    // The page's bodies, then its 2,000 posts: the waiting ones stop at the bound.
    tavit::testing::waitUntilInMainContext([&] { return handler->held == wire::kMostWaitingPosts; },
                                           "the waiting posts to reach their bound");
    // Of the refused bodies nothing came here: only the one at the limit.
    ASSERT_EQ(handler->received.size(), 1u);
    EXPECT_EQ(handler->received[0], wire::kLongestBody);

    // Once the waiting posts are answered the page may post again.
    for (auto& reply : handler->replies) {
        reply(pw::ScriptReply{pw::ScriptValue(nullptr), std::nullopt});
    }
    tavit::testing::waitUntilInMainContext([&] { return !handler->report.empty(); });
    EXPECT_EQ(handler->held, wire::kMostWaitingPosts);
    const auto results = nlohmann::json::parse(handler->report);
    const std::string tooLong = std::string("refused: ") + wire::kBodyTooLong;
    EXPECT_EQ(results["ascii"], tooLong);
    EXPECT_EQ(results["wide"], tooLong);
    EXPECT_EQ(results["huge"], nlohmann::json::array({tooLong, tooLong}));
    EXPECT_EQ(results["atTheLimit"], "accepted");
    EXPECT_EQ(results["refused"], 2000 - 64);
    EXPECT_EQ(results["others"], nlohmann::json::array());
    EXPECT_EQ(results["afterTheReplies"], "accepted");
}

// Without these limits each of the page's 96 MB bodies would be copied into this process (the view's: in
// the add-in, PowerPoint's) on its way to the handler, taking it past the bound. With them it holds only the
// one body at the limit (8 MiB, with the copies made on its way to the handler) besides the engine's own
// user-interface side, some 240 MB in all here.
constexpr long kRefusedBodiesPeakKb = 384 * 1024;

TEST(WebKitGtkScriptMessageMemoryTest, RefusedBodiesNeverReachThisProcess) {
    if (!tavit::testing::kPeakMemoryIsMeaningful || tavit::testing::inChildRun()) {
        GTEST_SKIP() << "peak memory is read only in an uninstrumented build";
    }
    const tavit::testing::ChildRun run = tavit::testing::runCaseInChild(
        "WebKitGtkScriptMessageLimitsTest."
        "BodiesPastTheLimitAndPostsPastTheWaitingBoundAreRefusedToThePage");
    EXPECT_TRUE(run.passed);
    EXPECT_LT(run.peak_kb, kRefusedBodiesPeakKb);
    RecordProperty("peak_kb", std::to_string(run.peak_kb));
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
