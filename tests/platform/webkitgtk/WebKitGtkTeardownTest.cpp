// An owner of web views, transfers and keychain calls that goes away while each of them is in flight, as
// the add-in does when PowerPoint disconnects it: its tasks, its executors and its web views are destroyed
// while a page is loading, a script's answer is owed by a busy web process, an HTTP request waits for a
// slow server and a keychain call has not returned. Nothing may call back into what is gone: the late
// answers arrive after the executor is destroyed (under AddressSanitizer a touch of it fails the test).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DisplayFixture.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/Runtime.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

using namespace std::chrono_literals;
namespace pw = platform::webview;

// What ran after the owner went; every count must stay zero.
struct AfterOwner {
    std::atomic<int> evaluated{0};
    std::atomic<int> requested{0};
    std::atomic<int> keychain{0};
    std::atomic<int> navigations{0};
    std::string resumed() const {
        return "script " + std::to_string(evaluated.load()) + ", request " +
               std::to_string(requested.load()) + ", keychain " + std::to_string(keychain.load());
    }
};

class CountingNavigation final : public pw::NavigationDelegate {
  public:
    explicit CountingNavigation(std::atomic<int>* finished) : finished_(finished) {}
    void did_start_provisional_navigation() override {}
    void did_finish_navigation() override { ++*finished_; }
    void did_fail_navigation(const pw::NavigationError&) override { ++*finished_; }
    void did_fail_provisional_navigation(const pw::NavigationError&) override { ++*finished_; }
    void decide_policy(const pw::NavigationAction&,
                       std::function<void(pw::NavigationActionPolicy)> decision) override {
        decision(pw::NavigationActionPolicy::allow);
    }
    void navigation_did_become_download(pw::Download&) override {}

  private:
    std::atomic<int>* finished_;
};

// A Secret Service that is slow to answer: the call blocks its thread until its owner starts to go, and
// a second after that.
class SlowKeychain final : public keychain::Keychain {
  public:
    keychain::OSStatus add(const keychain::KeychainItem& item) override { return memory_.add(item); }
    keychain::OSStatus remove(const keychain::KeychainQuery& query) override { return memory_.remove(query); }
    keychain::OSStatus copyMatching(const keychain::KeychainQuery& query,
                                    keychain::KeychainItem& found) override {
        {
            std::unique_lock lock(mutex_);
            entered_ = true;
            going_.wait_for(lock, 10min, [this] { return ownerGoing_; });
        }
        std::this_thread::sleep_for(1s);
        return memory_.copyMatching(query, found);
    }
    std::string name() const override { return "slow"; }

    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void ownerGoing() {
        std::lock_guard lock(mutex_);
        ownerGoing_ = true;
        going_.notify_all();
    }

  private:
    keychain::MemoryKeychain memory_;
    std::mutex mutex_;
    std::condition_variable going_;
    bool entered_ = false;
    bool ownerGoing_ = false;
};

// The script keeps its web process busy for seconds: its answer comes late.
constexpr const char* kSlowScript = "const end = Date.now() + 10000; while (Date.now() < end) {} 1";

async::Task<void> evaluateAndCount(std::shared_ptr<WebKitGtkWebView> view, AfterOwner* after) {
    async::OneShot<std::optional<std::string>> answered;
    view->evaluate_javascript(kSlowScript, [answered](std::optional<std::string> error) mutable {
        answered.resume(std::move(error));
    });
    static_cast<void>(co_await answered);
    ++after->evaluated;
}

async::Task<void> requestAndCount(http::Session* session, std::string url, AfterOwner* after) {
    static_cast<void>(co_await session->send(http::Request::get(std::move(url))));
    ++after->requested;
}

async::Task<void> askKeychainAndCount(async::Executor* main, async::Executor* pool,
                                      keychain::Keychain* keychain, AfterOwner* after) {
    co_await async::switch_to(*pool);
    keychain::KeychainItem found;
    static_cast<void>(keychain->copyMatching({"service", "account", std::nullopt, std::nullopt}, found));
    co_await async::switch_to(*main);
    ++after->keychain;
}

bool served(const standins::service::ServiceStandIn& service, const std::string& path) {
    for (const auto& request : service.requests()) {
        if (request.path == path) {
            return true;
        }
    }
    return false;
}

// The owner, built and torn down in the order of the add-in's process state.
struct Owner {
    explicit Owner(const std::string& certificatePem)
        : session(io, [&] {
              http::SessionConfiguration configuration;
              configuration.trust = http::TlsTrust::only(certificatePem);
              return configuration;
          }()) {}

    async::GlibMainExecutor main;
    async::Runtime runtime{main};
    http::IoThread io;
    http::Session session;
    SlowKeychain keychain;
    std::shared_ptr<WebKitGtkWebView> loading = WebKitGtkWebView::make();
    std::shared_ptr<WebKitGtkWebView> busy = WebKitGtkWebView::make();
    std::shared_ptr<CountingNavigation> navigation;
};

class WebKitGtkTeardownTest : public DisplayTest {};

TEST_F(WebKitGtkTeardownTest, AnOwnerGoneMidLoadMidScriptMidRequestAndMidKeychainCallIsNeverCalledBack) {
    // The slow page and the slow request are not answered before the server stops, long after the owner
    // is gone, however slowly the machine gets there.
    serve_page("/page", "<!doctype html><title>Page</title>");
    standins::service::Reply slowPage;
    slowPage.body = "<!doctype html><title>Slow</title>";
    slowPage.contentType = "text/html; charset=utf-8";
    service_.on("GET", "/slow-page", std::move(slowPage).after(10min));
    service_.on("GET", "/slow-request", standins::service::Reply::withStatus(200, "late").after(10min));

    AfterOwner after;
    std::atomic<int> pageLoaded{0};
    auto owner = std::make_unique<Owner>(service_.certificatePem());
    auto pageNavigation = std::make_shared<CountingNavigation>(&pageLoaded);
    owner->busy->set_navigation_delegate(pageNavigation);
    owner->busy->load_request(service_.url("/page"), 10min);
    tavit::testing::waitUntilInMainContext([&] { return pageLoaded.load() > 0; }, "the first page's load");

    owner->navigation = std::make_shared<CountingNavigation>(&after.navigations);
    owner->loading->set_navigation_delegate(owner->navigation);
    owner->loading->load_request(service_.url("/slow-page"), 10min);
    owner->runtime.scope().spawn(owner->main,
                                 requestAndCount(&owner->session, service_.url("/slow-request"), &after));
    tavit::testing::waitUntilInMainContext(
        [&] { return served(service_, "/slow-page") && served(service_, "/slow-request"); },
        "the slow page and the slow request to reach the server");
    // The script keeps its web process busy for 10 s and the keychain call blocks its thread: the owner
    // goes while both are under way.
    owner->runtime.scope().spawn(owner->main, evaluateAndCount(owner->busy, &after));
    owner->runtime.scope().spawn(
        owner->main, askKeychainAndCount(&owner->main, &owner->runtime.utility(), &owner->keychain, &after));
    // A tick wakes the loop up: the keychain thread's progress is no event of the loop.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    tavit::testing::waitUntilInMainContext(
        [&] { return owner->keychain.entered() && outstanding_calls() > 0; },
        "the keychain call and the script to be under way");
    g_source_remove(tick);
    EXPECT_EQ(after.resumed(), "script 0, request 0, keychain 0") << "each of them is still in flight";

    // The owner goes: tasks (the keychain call is waited for), transfers, then the web views and the
    // executor, without waiting for the engine's answers.
    owner->keychain.ownerGoing();
    owner->runtime.shutdown();
    owner->io.shutdown();
    owner.reset();
    pageNavigation.reset();

    // The engine answers the script and ends or drops the load after all that.
    tavit::testing::requireWaitEnded(settle_outstanding_calls(tavit::testing::kSlowWaitLimit),
                                     "the engine's answers to the calls still out",
                                     tavit::testing::kSlowWaitLimit);
    EXPECT_EQ(outstanding_calls(), 0u);
    tavit::testing::turnMainContextFor(1s);
    EXPECT_EQ(after.resumed(), "script 0, request 0, keychain 0");
    EXPECT_EQ(after.navigations.load(), 0);
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
