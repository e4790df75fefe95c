/*
 * Runs the coordinator with a real WebKitGTK view and a local HTTP service, to check what the fake
 * view can't show: script messages, downloads and failed loads inside a real page. The test page
 * posts to an inbox handler, and the tests wait in the GLib main context until the inbox, the page
 * title or a file shows the expected result. The fixture builds the coordinator on top of the
 * display fixture's view and service, and takes it down before them.
 */
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../platform/webkitgtk/DisplayFixture.h"
#include "../FakeWebView.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::addin::webview::testing {
namespace {

namespace pw = platform::webview;
using platform::webkitgtk::testing::DisplayTest;

// Answers each call with a null reply at once, which gives the coordinator a host API to work with
// while the tests look only at the view.
class IdleHostApi final : public HostApi {
  public:
    IdleHostApi(pw::UserContentController& controller, HostApiEnvironment environment)
        : HostApi(controller, environment) {}
    platform::async::Task<HostApiReply> execute(std::string, HostApiArguments) override {
        co_return nullReply();
    }
};

// Keeps what the page posts to it; answers with no value.
class PageInbox final : public pw::ScriptMessageHandlerWithReply {
  public:
    void did_receive(pw::UserContentController&, pw::ScriptMessage message, pw::ReplyHandler reply) override {
        // The handler's name goes in front of the text: 'ready' posted to inbox is kept as
        // "inbox:ready". A message without a text body leaves just "inbox:".
        bodies.push_back(message.name + ":" + message.text_body.value_or(""));
        reply({});
    }
    std::vector<std::string> bodies;
};

// The script registers its message listener before it posts 'ready', so a test that has seen
// 'ready' knows that later messages will be echoed. The two links become downloads for different
// reasons: the first through the response's Content-Disposition header, the second through its own
// download attribute.
constexpr const char* kPage = R"(<!doctype html><html><head><title>Sidebar</title></head><body>
<a id="attachment" href="/export.bin">export</a>
<a id="attribute" href="/notes.txt" download="notes.txt">notes</a>
<script>
window.addEventListener('message', (event) => {
  window.webkit.messageHandlers.inbox.postMessage(JSON.stringify(event.data));
});
window.webkit.messageHandlers.inbox.postMessage('ready');
</script></body></html>)";

class WebViewCoordinatorWebKitTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // A skip in the base class returns only from the base's SetUp. Without this check the code
        // below would go on without a display.
        if (IsSkipped()) {
            return;
        }
        const platform::system::Clocks& clocks = platform::system::Clocks::real();
        hostApi_ = std::make_shared<IdleHostApi>(
            *view_, HostApiEnvironment{main_, scope_, clocks, main_, std::nullopt});
        const WebViewCoordinatorEnvironment environment{
            .main = main_,
            .scope = scope_,
            .notificationCenter = center_,
            .workspace = workspace_,
            .openPanel = openPanel_,
            .savePanel = savePanel_,
            .errorPage =
                [this](const std::string& title, const std::string& message,
                       const std::optional<std::string>& url) {
                    // Kept as title|message|address, with "-" for a missing address. The returned
                    // page carries its own title, so a test can wait until the view really shows
                    // it.
                    errorPages_.push_back(title + "|" + message + "|" + url.value_or("-"));
                    return "<html><head><title>ERROR: " + title + "</title></head><body>" + title +
                           "</body></html>";
                },
            .clocks = clocks,
            .systemMajorVersion = 14};
        coordinator_ = WebViewCoordinator::make(view_, hostApi_, environment);
        // The name must match messageHandlers.inbox in the page, and the handler must exist before
        // the page loads because its script posts at once.
        view_->add_script_message_handler(inbox_, pw::ContentWorld::page, "inbox");
        serve_page("/sidebar.html", kPage);
    }
    void TearDown() override {
        // Stays null when SetUp was skipped.
        if (coordinator_) {
            coordinator_->dispose();
        }
        // Nobody turns the main loop any more: its executor closes first, so the scope drops what waits on
        // it.
        main_.close();
        scope_.close();
        DisplayTest::TearDown();
    }

    std::string title() const {
        // WebKit returns null as long as the page has no title, which becomes an empty string
        // here.
        const char* text = webkit_web_view_get_title(view_->native());
        return text != nullptr ? text : "";
    }
    bool received(const std::string& body) const {
        return std::find(inbox_->bodies.begin(), inbox_->bodies.end(), body) != inbox_->bodies.end();
    }
    void loadSidebar() {
        coordinator_->loadUrl(service_.url("/sidebar.html"));
        // Turns the main loop until the page's script has run; posting earlier could miss the
        // listener.
        tavit::testing::waitUntilInMainContext([&] { return received("inbox:ready"); });
    }

    // Members are destroyed in reverse order, so the executor and the scope outlive the host API
    // and the coordinator that were made with them.
    platform::async::GlibMainExecutor main_;
    platform::async::AsyncScope scope_{"web view"};
    platform::notifications::NotificationCenter center_;
    platform::workspace::RecordingWorkspace workspace_;
    FakeOpenPanel openPanel_;
    FakeSavePanel savePanel_;
    std::vector<std::string> errorPages_;
    std::shared_ptr<PageInbox> inbox_ = std::make_shared<PageInbox>();
    std::shared_ptr<IdleHostApi> hostApi_;
    std::shared_ptr<WebViewCoordinator> coordinator_;
};

TEST_F(WebViewCoordinatorWebKitTest, ThePageReceivesPostedMessagesAsObjects) {
    loadSidebar();
    // The first request is the page itself, which shows that the user agent set on the view really
    // goes out over HTTP.
    EXPECT_EQ(service_.requests().at(0).header("User-Agent"),
              WebViewCoordinator::userAgent(14, common::environment::AddinBuildInfo::current()));

    // Collects characters that could end or change a script if they were pasted in unescaped:
    // quotes, a backslash, a closing script tag, a line feed, U+2028 and a template placeholder.
    // Text beyond ASCII checks the encoding as well.
    const std::string text = "He said \"stop\"\\ </script>\n\u2028 Zürich 日本 🎉 ' ${x}";
    coordinator_->postMessage(AuthorizationFailedMessage{std::nullopt, text});
    coordinator_->postMessage(CurrentSlideIdChangedMessage{});
    coordinator_->postMessage(NavigatedOnTimelineMessage{std::nullopt, "257@1700000000", 2});
    // Four entries are 'ready' and three echoes, so the loop below starts at 1.
    tavit::testing::waitUntilInMainContext([&] { return inbox_->bodies.size() == 4; });
    std::vector<nlohmann::ordered_json> echoes;
    for (std::size_t i = 1; i < inbox_->bodies.size(); ++i) {
        echoes.push_back(
            nlohmann::ordered_json::parse(inbox_->bodies[i].substr(std::string("inbox:").size())));
    }
    EXPECT_EQ(echoes[0], (nlohmann::ordered_json{{"type", "AuthorizationFailed"}, {"error", text}}));
    // An empty slide id arrives as an explicit null. In the messages before and after this one,
    // the empty first member is left out of the object instead.
    EXPECT_EQ(echoes[1], (nlohmann::ordered_json{{"type", "CurrentSlideIdChanged"}, {"slideId", nullptr}}));
    EXPECT_EQ(echoes[2].dump(),
              R"({"type":"navigatedOnTimeline","currentSlideId":"257@1700000000","currentTimelineIndex":2})");
}

TEST_F(WebViewCoordinatorWebKitTest, ADownloadLinkDoesNotReplaceThePage) {
    standins::service::Reply attachment;
    // The length is given explicitly: two control bytes and 14 characters of text make 16.
    attachment.body = std::string("\x01\x02 binary export", 16);
    attachment.contentType = "application/octet-stream";
    attachment.headers = {{"Content-Disposition", "attachment; filename=\"export.bin\""}};
    service_.on("GET", "/export.bin", attachment);
    standins::service::Reply notes;
    notes.body = "plain notes";
    notes.contentType = "text/plain";
    service_.on("GET", "/notes.txt", notes);
    loadSidebar();
    const std::string pageUrl = service_.url("/sidebar.html");

    // The process id keeps test runs that happen at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tavit-download-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const std::string link : {"attachment", "attribute"}) {
        SCOPED_TRACE(link);
        const std::filesystem::path target = folder / (link + ".download");
        savePanel_.answer = target;
        const std::size_t panels = savePanel_.requests.size();
        // The script ends in 0, so that its result is a plain number.
        view_->evaluate_javascript("document.getElementById('" + link + "').click(); 0", [](auto) {});
        tavit::testing::waitUntilInMainContext(
            [&] { return savePanel_.requests.size() == panels + 1 && std::filesystem::exists(target); });
        // The page is still there and still answers.
        view_->evaluate_javascript(
            "window.webkit.messageHandlers.inbox.postMessage('alive ' + document.title); 0", [](auto) {});
        tavit::testing::waitUntilInMainContext([&] { return received("inbox:alive Sidebar"); });
        // Removes the 'alive' answer again. Otherwise the second link's wait would be satisfied by
        // the first link's answer.
        inbox_->bodies.pop_back();
        EXPECT_EQ(view_->url(), pageUrl);
        EXPECT_EQ(title(), "Sidebar");
    }
    EXPECT_EQ(savePanel_.requests.at(0).suggested_filename, "export.bin");
    EXPECT_EQ(savePanel_.requests.at(0).allowed_mime_type, "application/octet-stream");
    // The streamed text is evaluated only if the check fails, so at(0) isn't reached on an empty
    // list.
    EXPECT_TRUE(errorPages_.empty()) << errorPages_.at(0);
    std::filesystem::remove_all(folder);
}

TEST_F(WebViewCoordinatorWebKitTest, AFailedLoadShowsTheErrorPageAtTheFailedAddress) {
    service_.on("GET", "/broken.html", standins::service::Reply::dropped());
    const std::string broken = service_.url("/broken.html");
    coordinator_->loadUrl(broken);
    // The view shows the error page some time after the load fails, so the test waits for its
    // title before it reads the records.
    tavit::testing::waitUntilInMainContext([&] { return title() == "ERROR: Loading Error"; });
    ASSERT_EQ(errorPages_.size(), 1U);
    // Only the two ends are compared, because the message between them is the network library's
    // own wording.
    EXPECT_TRUE(errorPages_[0].starts_with("Loading Error|")) << errorPages_[0];
    EXPECT_TRUE(errorPages_[0].ends_with("|" + broken)) << errorPages_[0];
    EXPECT_EQ(view_->url(), broken);
}

}  // namespace
}  // namespace tavit::addin::webview::testing
