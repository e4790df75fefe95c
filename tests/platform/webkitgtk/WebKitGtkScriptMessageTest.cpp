/*
 * Drives real pages in a web view and checks what their script message posts bring to the native
 * handler and what comes back to the page's script. A handler records the messages and answers by
 * handler name; a page gathers what it saw and posts that back as one more message, which a test
 * reads once the main context has delivered it. The first test covers the kinds of reply, and the
 * other three cover which document a post is attributed to, or whether it may post at all.
 * Handlers are added before the page is loaded, so its first script already finds the entry
 * points.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DisplayFixture.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;

// Answers each handler name with one kind of value, and keeps what the page posted.
class ReplyingHandler final : public pw::ScriptMessageHandlerWithReply {
  public:
    // Records the message before replying, so a test can see it even when the page ignores the
    // answer. If "wired" comes without a wire_reply, it falls through to the empty reply: the page
    // then sees undefined, and the comparison with wiredText() fails.
    void did_receive(pw::UserContentController&, pw::ScriptMessage message, pw::ReplyHandler reply) override {
        messages.push_back(message);
        // Each answer is a value followed by an error. A null value and an absent one are
        // different replies, seen by the page as null and undefined; an error makes the page's
        // await throw.
        const std::map<std::string, pw::ScriptReply> answers{
            {"null", {pw::ScriptValue(nullptr), std::nullopt}},
            {"undefined", {std::nullopt, std::nullopt}},
            {"text", {pw::ScriptValue(std::string("Zürich \"quoted\"\nline")), std::nullopt}},
            {"number", {pw::ScriptValue(std::int64_t{9007199254740}), std::nullopt}},
            {"object",
             {pw::ScriptValue(pw::ScriptObject{{"name", "Ada"}, {"missing", std::nullopt}}), std::nullopt}},
            {"error", {std::nullopt, std::string("Unknown method error.")}},
        };
        if (message.name == "wired" && message.wire_reply) {
            // Made off the main thread, as the host API makes a long answer's.
            std::shared_ptr<const pw::WireReply> wire;
            // Joining at once makes the captures by reference valid and ensures that wire is
            // written before it is read below.
            std::thread([&] {
                wire = message.wire_reply({pw::ScriptValue(wiredText()), std::nullopt});
            }).join();
            // Value and error stay empty here: the answer travels only in the third member, so the
            // page's text shows that this path was used.
            reply({std::nullopt, std::nullopt, std::move(wire)});
            return;
        }
        // "report" has no entry and gets an empty reply, which its page does not wait for.
        const auto answer = answers.find(message.name);
        reply(answer != answers.end() ? answer->second : pw::ScriptReply{});
    }
    // In order of arrival, which the tests rely on when they take the front or the back. No lock
    // guards it, so it must be filled and read on the same thread.
    std::vector<pw::ScriptMessage> messages;

    // A long answer, over the length whose hand-over is made off the main thread.
    static std::string wiredText() {
        // The piece is 22 bytes in UTF-8, so the loop stops after 11,916 rounds at 262,152 bytes,
        // just past 262,144. The quotes, line breaks and the two-byte letter recur throughout, so
        // an escaping or length mistake anywhere would show in the comparison.
        std::string text;
        while (text.size() < 256 * 1024)
            text += "Zürich \"quoted\"\nline ";
        return text;
    }
};

// Awaiting the posts one by one fixes their order: "null" is first and the report last.
// JSON.stringify would drop an undefined value, so '-' stands in for it, and null gets its own
// type name because typeof null is 'object'.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
async function run() {
  const results = {};
  for (const name of ['null', 'undefined', 'text', 'number', 'object', 'error', 'wired']) {
    try {
      const value = await window.webkit.messageHandlers[name].postMessage('from the page');
      results[name] = {ok: true, type: value === null ? 'null' : typeof value, value: value === undefined ? '-' : value};
    } catch (e) {
      results[name] = {ok: false, message: e.message};
    }
  }
  results.unknownHandler = window.webkit.messageHandlers.notServed === undefined;
  results.extensionBuild = window.webkit.extensionBuild;
  window.webkit.messageHandlers.report.postMessage(JSON.stringify(results));
}
run();
</script></body></html>)";

class WebKitGtkScriptMessageTest : public DisplayTest {};

TEST_F(WebKitGtkScriptMessageTest, EveryKindOfReplyReachesThePageScript) {
    auto handler = std::make_shared<ReplyingHandler>();
    for (const char* name : {"null", "undefined", "text", "number", "object", "error", "wired", "report"}) {
        view_->add_script_message_handler(handler, pw::ContentWorld::page, name);
    }
    serve_page("/replies.html", kPage);
    view_->load_request(service_.url("/replies.html"), std::chrono::seconds(60));

    // Seven awaited posts and the report make eight.
    tavit::testing::waitUntilInMainContext([&] { return handler->messages.size() == 8; },
                                           "the page's eight messages");
    const pw::ScriptMessage& report = handler->messages.back();
    ASSERT_EQ(report.name, "report");
    ASSERT_TRUE(report.text_body);
    const auto results = nlohmann::json::parse(*report.text_body);
    EXPECT_EQ(results["null"], (nlohmann::json{{"ok", true}, {"type", "null"}, {"value", nullptr}}));
    EXPECT_EQ(results["undefined"], (nlohmann::json{{"ok", true}, {"type", "undefined"}, {"value", "-"}}));
    EXPECT_EQ(results["text"],
              (nlohmann::json{{"ok", true}, {"type", "string"}, {"value", "Zürich \"quoted\"\nline"}}));
    // This number needs more than 32 bits but is below 2^53, so a script number holds it exactly;
    // a cut to 32 bits on the way would show.
    EXPECT_EQ(results["number"],
              (nlohmann::json{{"ok", true}, {"type", "number"}, {"value", 9007199254740}}));
    // A member without a value arrives as null; its key is not dropped.
    EXPECT_EQ(results["object"],
              (nlohmann::json{
                  {"ok", true}, {"type", "object"}, {"value", {{"name", "Ada"}, {"missing", nullptr}}}}));
    EXPECT_EQ(results["error"], (nlohmann::json{{"ok", false}, {"message", "Unknown method error."}}));
    EXPECT_EQ(results["wired"],
              (nlohmann::json{{"ok", true}, {"type", "string"}, {"value", ReplyingHandler::wiredText()}}));
    EXPECT_EQ(results["unknownHandler"], true);
    // The extension that carried the posts says which build it is.
    EXPECT_EQ(results["extensionBuild"], TAVIT_TEST_EXTENSION_BUILD);

    // The engine names the posting frame; the page's body arrives as text.
    const pw::ScriptMessage& first = handler->messages.front();
    EXPECT_EQ(first.text_body, "from the page");
    ASSERT_TRUE(first.frame_info);
    EXPECT_TRUE(first.frame_info->is_main_frame);
    EXPECT_EQ(first.frame_info->security_origin.protocol, "https");
    EXPECT_EQ(first.frame_info->security_origin.host, "127.0.0.1");
    EXPECT_EQ(first.frame_info->security_origin.port, service_.port());
}

// Had the page's assignment to window.webkit taken effect, its own post would find no "text" entry
// and the wait for two messages would not end. The inner closing script tag is written with a
// backslash so that the HTML parser does not end the outer script there.
TEST_F(WebKitGtkScriptMessageTest, AFramesOriginIsTheEnginesNotThePagesWord) {
    auto handler = std::make_shared<ReplyingHandler>();
    view_->add_script_message_handler(handler, pw::ContentWorld::page, "text");
    // The page cannot swap the entry point for one that claims another frame.
    view_->load_html_string(R"(<body><script>
      try { window.webkit = {messageHandlers: {}}; } catch (e) {}
      const frame = document.createElement('iframe');
      frame.srcdoc = "<script>window.webkit.messageHandlers.text.postMessage('from the child')<\/script>";
      document.body.appendChild(frame);
      window.webkit.messageHandlers.text.postMessage('from the top');
    </script>)",
                            std::string("https://app.example.com/sidebar"));
    tavit::testing::waitUntilInMainContext([&] { return handler->messages.size() == 2; });
    // Messages are told apart by their text, as the child frame loads on its own and the order of
    // the two is not fixed.
    for (const auto& message : handler->messages) {
        SCOPED_TRACE(*message.text_body);
        if (*message.text_body == "from the top") {
            ASSERT_TRUE(message.frame_info);
            EXPECT_EQ(message.frame_info->security_origin.host, "app.example.com");
            EXPECT_TRUE(message.frame_info->is_main_frame);
        } else {
            // An about:srcdoc frame has no address of its own: refused by every receiver.
            EXPECT_FALSE(message.frame_info);
        }
    }
}

// The kept entry point belongs to the child's first, empty document. Once the service's page has
// replaced that document, a post through it must fail, not arrive under the new page's origin. The
// parent reports either outcome through its own entry point, so the wait ends in both cases.
TEST_F(WebKitGtkScriptMessageTest, EntryPointsKeptFromAnEarlierDocumentCannotPostForTheNextOne) {
    auto handler = std::make_shared<ReplyingHandler>();
    view_->add_script_message_handler(handler, pw::ContentWorld::page, "text");
    serve_page("/service.html", "<!doctype html><body>service page</body>");
    // A page of another site keeps the entry points of its empty child, then sends the child to the
    // service's page and posts through what it kept.
    view_->load_html_string(R"(<body><script>
      const frame = document.createElement('iframe');
      document.body.appendChild(frame);
      const kept = frame.contentWindow.webkit.messageHandlers.text;
      frame.onload = () => {
        kept.postMessage('through the kept entry point').then(
            () => window.webkit.messageHandlers.text.postMessage('report: accepted'),
            (e) => window.webkit.messageHandlers.text.postMessage('report: refused: ' + e.message));
      };
      frame.src = ')" + service_.url("/service.html") +
                                R"(';
    </script>)",
                            std::string("https://other.example.com/page"));
    // Waits for the report and not for a count: a kept post that got through would add a message
    // ahead of it.
    tavit::testing::waitUntilInMainContext([&] {
        for (const auto& message : handler->messages)
            if (message.text_body && message.text_body->starts_with("report: "))
                return true;
        return false;
    });
    for (const auto& message : handler->messages) {
        SCOPED_TRACE(*message.text_body);
        EXPECT_NE(*message.text_body, "through the kept entry point");
        ASSERT_TRUE(message.frame_info);
        EXPECT_EQ(message.frame_info->security_origin.host, "other.example.com");
    }
    EXPECT_EQ(*handler->messages.back().text_body, "report: refused: The document is gone");
}

// The sandboxed child cannot report through a handler, so it tells its parent by window messaging,
// and the parent posts what it heard with the prefix "sandbox: ".
TEST_F(WebKitGtkScriptMessageTest, ADocumentOfAnOpaqueOriginCannotPost) {
    auto handler = std::make_shared<ReplyingHandler>();
    view_->add_script_message_handler(handler, pw::ContentWorld::page, "text");
    // Served from the service's own address, but sandboxed: its origin is opaque, not the address's.
    serve_page("/sandboxed.html", R"(<!doctype html><body><script>
      let outcome;
      try {
        const entry = window.webkit.messageHandlers.text;
        outcome = entry === undefined ? 'no entry point' : 'entry point';
        if (entry) entry.postMessage('from the sandbox').then(() => parent.postMessage('accepted', '*'),
                                                              (e) => parent.postMessage('refused: ' + e.message, '*'));
      } catch (e) { outcome = 'threw: ' + e.message; }
      if (outcome !== 'entry point') parent.postMessage(outcome, '*');
    </script></body>)");
    // The listener is set up before the iframe is parsed, so the child's message cannot come too
    // early. The sandbox allows scripts but not the same origin, which is what makes the child's
    // origin opaque.
    serve_page("/top.html", R"(<!doctype html><body><script>
      window.addEventListener('message', (event) =>
          window.webkit.messageHandlers.text.postMessage('sandbox: ' + event.data));
    </script><iframe sandbox="allow-scripts" src="/sandboxed.html"></iframe></body>)");
    view_->load_request(service_.url("/top.html"), std::chrono::seconds(60));
    tavit::testing::waitUntilInMainContext([&] { return !handler->messages.empty(); });
    // A post by the child itself would arrive as "from the sandbox", failing this count or the
    // text check below.
    ASSERT_EQ(handler->messages.size(), 1U) << *handler->messages.back().text_body;
    const pw::ScriptMessage& report = handler->messages.front();
    EXPECT_EQ(report.text_body, "sandbox: no entry point");
    ASSERT_TRUE(report.frame_info);
    EXPECT_TRUE(report.frame_info->is_main_frame);
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
