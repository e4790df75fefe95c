// A navigation delegate that counts a view's reports, and can hold the policy answer of the next navigation
// (what the engine waits for before it begins a load), for the load tests of the real engine.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/webview/WebView.h"

namespace tavit::platform::webkitgtk::testing {

class NavigationReports final : public platform::webview::NavigationDelegate {
  public:
    void did_start_provisional_navigation() override { ++started; }
    void did_finish_navigation() override {
        ++finished;
        if (on_end) {
            on_end();
        }
    }
    void did_fail_navigation(const platform::webview::NavigationError& error) override { fail(error, true); }
    void did_fail_provisional_navigation(const platform::webview::NavigationError& error) override {
        fail(error, false);
    }
    void decide_policy(const platform::webview::NavigationAction&,
                       std::function<void(platform::webview::NavigationActionPolicy)> decision) override {
        if (hold_policy) {
            held = std::move(decision);
            return;
        }
        decision(platform::webview::NavigationActionPolicy::allow);
    }
    void navigation_did_become_download(platform::webview::Download&) override {}

    void allow_held() { std::exchange(held, nullptr)(platform::webview::NavigationActionPolicy::allow); }
    int ended() const { return finished + failed; }
    void clear() {
        started = finished = failed = 0;
        failures.clear();
    }
    // The failures' texts, each followed by "; " ("committed: " ahead of a failure after the commit).
    std::string failure_texts() const {
        std::string all;
        for (const auto& text : failures) {
            all += text + "; ";
        }
        return all;
    }

    bool hold_policy = false;
    std::function<void(platform::webview::NavigationActionPolicy)> held;
    int started = 0;
    int finished = 0;
    int failed = 0;
    std::vector<std::string> failures;
    // Run on each report, after it was counted.
    std::function<void()> on_end;

  private:
    void fail(const platform::webview::NavigationError& error, bool committed) {
        ++failed;
        failures.push_back((committed ? "committed: " : "") + error.description);
        if (on_end) {
            on_end();
        }
    }
};

}  // namespace tavit::platform::webkitgtk::testing
