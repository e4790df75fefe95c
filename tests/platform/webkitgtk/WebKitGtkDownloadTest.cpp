// Downloads through the real engine: the save panel's answer reaches the engine while the download waits for
// it, and nothing reaches the engine once the download has ended (the engine faults on a cancel then), which
// happens when the panel is answered late, after the engine gave the download up or lost it with its
// network process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "DisplayFixture.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;

// Answers later: keeps the panel's completion until the test answers.
class HeldPanel final : public pw::DownloadDelegate {
  public:
    void decide_destination(pw::Download&, std::optional<std::string>, std::string suggested,
                            std::function<void(std::optional<std::filesystem::path>)> completion) override {
        suggested_ = std::move(suggested);
        completion_ = std::move(completion);
    }
    void did_fail(pw::Download&, const pw::NavigationError&) override { ++failed; }

    bool asked() const { return static_cast<bool>(completion_); }
    void answer(std::optional<std::filesystem::path> destination) {
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::move(destination));
    }

    int failed = 0;

  private:
    std::string suggested_;
    std::function<void(std::optional<std::filesystem::path>)> completion_;
};

// Saves what the page links to, through the panel above.
class DownloadingNavigation final : public pw::NavigationDelegate {
  public:
    explicit DownloadingNavigation(std::shared_ptr<HeldPanel> panel) : panel_(std::move(panel)) {}
    void did_start_provisional_navigation() override {}
    void did_finish_navigation() override {}
    void did_fail_navigation(const pw::NavigationError&) override {}
    void did_fail_provisional_navigation(const pw::NavigationError&) override {}
    void decide_policy(const pw::NavigationAction& action,
                       std::function<void(pw::NavigationActionPolicy)> decision) override {
        const bool file = action.url && action.url->ends_with("/file.txt");
        decision(file ? pw::NavigationActionPolicy::download : pw::NavigationActionPolicy::allow);
    }
    void navigation_did_become_download(pw::Download& download) override { download.set_delegate(panel_); }

  private:
    std::shared_ptr<HeldPanel> panel_;
};

// The engine's side of each download the view starts, seen from outside the view.
struct EngineDownloads {
    static void started(WebKitNetworkSession*, WebKitDownload* download, EngineDownloads* self) {
        self->latest = download;
        self->ended = false;
        g_signal_connect(
            download, "finished",
            G_CALLBACK(+[](WebKitDownload*, EngineDownloads* downloads) { downloads->ended = true; }), self);
    }
    WebKitDownload* latest = nullptr;
    bool ended = false;
};

// The engine's network process of this test's program, if it has one.
std::optional<pid_t> networkProcess() {
    const std::set<pid_t> processes = engine_processes("WebKitNetwork");
    return processes.empty() ? std::nullopt : std::optional<pid_t>(*processes.begin());
}

class WebKitGtkDownloadTest : public DisplayTest {};

TEST_F(WebKitGtkDownloadTest, TheAnswerGoesToTheEngineWhileTheDownloadWaitsAndNowhereOnceItHasEnded) {
    standins::service::Reply file;
    file.body = "the file's text";
    file.contentType = "text/plain";
    service_.on("GET", "/file.txt", file);
    std::string pattern = (std::filesystem::temp_directory_path() / "tavit-downloads-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    auto panel = std::make_shared<HeldPanel>();
    auto navigation = std::make_shared<DownloadingNavigation>(panel);
    view_->set_navigation_delegate(navigation);
    EngineDownloads engine;
    WebKitNetworkSession* session = webkit_web_view_get_network_session(WEBKIT_WEB_VIEW(view_->widget()));
    const gulong started =
        g_signal_connect(session, "download-started", G_CALLBACK(EngineDownloads::started), &engine);

    const auto waitForPanel = [&] {
        view_->load_request(service_.url("/file.txt"), std::chrono::seconds(60));
        tavit::testing::waitUntilInMainContext([&] { return panel->asked(); }, "the save panel is asked");
        ASSERT_NE(engine.latest, nullptr);
    };

    // Answered in time, with a place: the file is saved there.
    waitForPanel();
    const std::filesystem::path saved = folder / "saved.txt";
    panel->answer(saved);
    tavit::testing::waitUntilInMainContext([&] { return engine.ended; }, "the download ends");
    std::ifstream in(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the file's text");

    // Answered after the engine gave the download up, with a place or with a cancel: nothing reaches the
    // engine, nothing is saved, and it is no failure of the page's.
    for (const std::optional<std::filesystem::path>& late :
         {std::optional<std::filesystem::path>(folder / "late.txt"),
          std::optional<std::filesystem::path>()}) {
        SCOPED_TRACE(late ? "a place" : "a cancel");
        waitForPanel();
        webkit_download_cancel(engine.latest);
        tavit::testing::waitUntilInMainContext([&] { return engine.ended; }, "the download ends");
        panel->answer(late);
        tavit::testing::turnMainContextFor(std::chrono::milliseconds(300));
        EXPECT_FALSE(std::filesystem::exists(folder / "late.txt"));
    }
    EXPECT_EQ(panel->failed, 0);

    // The engine's network process ends while the panel is open: the engine drops the download without a
    // word. That is a failure of the download's, reported once, and the answer reaches nothing.
    for (const std::optional<std::filesystem::path>& late :
         {std::optional<std::filesystem::path>(),
          std::optional<std::filesystem::path>(folder / "lost.txt")}) {
        SCOPED_TRACE(late ? "a place" : "a cancel");
        waitForPanel();
        const int failures = panel->failed;
        const auto network = networkProcess();
        ASSERT_TRUE(network.has_value());
        ASSERT_EQ(::kill(*network, SIGKILL), 0);
        tavit::testing::waitUntilInMainContext([&] { return networkProcess() != network; },
                                               "the network process is gone");
        tavit::testing::waitUntilInMainContext([&] { return panel->failed > failures; },
                                               "the download's failure");
        panel->answer(late);
        tavit::testing::turnMainContextFor(std::chrono::milliseconds(300));
        EXPECT_FALSE(std::filesystem::exists(folder / "lost.txt"));
        EXPECT_EQ(panel->failed, failures + 1);
        // The engine's next network process knows nothing of the stand-in's certificate.
        ASSERT_TRUE(allow_tls_certificate_for_host(service_.certificatePem(), "127.0.0.1"));
    }
    g_signal_handler_disconnect(session, started);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
