// Stand-ins for the platform's side of the authorize UI: a web view without an engine that records what
// it was asked to load, windows that record how they were shown, and a view controller for login forms.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2ViewController.h"
#include "tavit/addin/oauth2/OAuth2WebViewController.h"
#include "tavit/addin/oauth2/OAuth2Window.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::oauth2::testing {

namespace pw = platform::webview;

// Takes script message handlers and drops them, so no script message can reach the code under test
// through this web view. It is here because user_content_controller() has to return a reference to
// a live object.
class NoUserContent final : public pw::UserContentController {
  public:
    void add_script_message_handler(std::shared_ptr<pw::ScriptMessageHandlerWithReply>, pw::ContentWorld,
                                    const std::string&) override {}
    void remove_all_script_message_handlers() override {}
};

// Keeps what it is asked to load and navigates nowhere. It never calls the navigation delegate by
// itself, so a test that needs a navigation step has to call it through `delegate`.
class RecordingWebView final : public pw::WebView {
  public:
    pw::UserContentController& user_content_controller() override { return content_; }
    void set_developer_extras_enabled(bool) override {}
    void set_custom_user_agent(const std::string& agent) override { userAgent = agent; }
    // Held weakly, so the view does not keep its delegate alive; lock it and check the result
    // before use.
    void set_navigation_delegate(std::weak_ptr<pw::NavigationDelegate> d) override {
        delegate = std::move(d);
    }
    void set_ui_delegate(std::weak_ptr<pw::UIDelegate>) override {}
    void load_request(const std::string& url, std::chrono::seconds) override {
        requests.push_back(url);
        current = url;
    }
    // The base URL is dropped, and url() stops giving the last requested address once a page of
    // HTML is loaded.
    void load_html_string(const std::string& html, const std::optional<std::string>&) override {
        pages.push_back(html);
        current = "about:blank";
    }
    void stop_loading() override { ++stops; }
    std::optional<std::string> url() const override { return current; }
    std::optional<std::string> title() const override { return pageTitle; }
    // The completion is never called, so code that waits for a script's result would not go on.
    void evaluate_javascript(const std::string&, std::function<void(std::optional<std::string>)>) override {}
    void remove_from_superview() override {}

    std::weak_ptr<pw::NavigationDelegate> delegate;
    std::optional<std::string> userAgent;
    std::vector<std::string> requests;
    std::vector<std::string> pages;
    std::optional<std::string> current;
    std::optional<std::string> pageTitle;
    int stops = 0;

  private:
    NoUserContent content_;
};

// Notes its calls in one list, so that their order can be checked: show() and then close() leave
// {"show", "close"}. The other window of a sheet call is not kept.
class RecordingWindow final : public OAuth2Window {
  public:
    void makeKeyAndOrderFront() override { events.push_back("front"); }
    void beginSheet(std::shared_ptr<OAuth2Window>) override { events.push_back("beginSheet"); }
    void endSheet(std::shared_ptr<OAuth2Window>) override { events.push_back("endSheet"); }
    void center() override { events.push_back("center"); }
    void show() override { events.push_back("show"); }
    void close() override { events.push_back("close"); }

    std::vector<std::string> events;
    OAuth2WindowSettings settings;
    std::shared_ptr<OAuth2WebViewController> content;
};

class RecordingWindowFactory final : public OAuth2WindowFactory {
  public:
    // Hands out the same object it keeps in `made`, so a test can still read a window's events
    // after the code under test has let go of it.
    std::shared_ptr<OAuth2Window> makeWindow(const OAuth2WindowSettings& settings,
                                             std::shared_ptr<OAuth2WebViewController> content) override {
        auto window = std::make_shared<RecordingWindow>();
        window->settings = settings;
        window->content = std::move(content);
        made.push_back(window);
        return window;
    }
    std::vector<std::shared_ptr<RecordingWindow>> made;
};

// Counts dismissals without removing a sheet: two sheets presented and one dismissal leave two
// entries in `sheets` and a count of one.
class RecordingViewController final : public OAuth2ViewController {
  public:
    void presentAsSheet(std::shared_ptr<OAuth2ViewController> sheet) override { sheets.push_back(sheet); }
    void dismiss() override { ++dismissals; }

    std::vector<std::shared_ptr<OAuth2ViewController>> sheets;
    int dismissals = 0;
};

// A user-interface object that is no view controller.
class PlainView final : public OAuth2UIObject {};

}  // namespace tavit::addin::oauth2::testing
