// The web view of every wall: the engine's web view, with the presenter's slide-show keys turned into
// navigation of the show. A key of the table is consumed, even when no player is found; every other key,
// and every key once the delegate is gone, reaches the page as usual.
//
// Key codes are the ones the slide show's key table is written in (the virtual key codes of the platform
// PowerPoint runs on); keyCodeOf() maps the toolkit's key values to them. Only the key is looked at, never
// the modifiers: Shift+N steps forward like N. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tavit/addin/walls/ControlSlideShowDelegate.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::walls {

class WallWKWebView final : public platform::webview::WebView {
  public:
    // Takes the keys of `engine`.
    explicit WallWKWebView(std::shared_ptr<platform::webview::WebView> engine);
    ~WallWKWebView() override;
    WallWKWebView(const WallWKWebView&) = delete;
    WallWKWebView& operator=(const WallWKWebView&) = delete;

    // The key code of a toolkit key value (a GDK keyval), for the keys the table knows; none otherwise.
    static std::optional<std::uint16_t> keyCodeOf(std::uint32_t keyValue);

    // True when the key was consumed; false: the page gets it.
    bool keyDown(const platform::webview::KeyEvent& event);

    // Held weakly.
    void setControlSlideShowDelegate(std::weak_ptr<ControlSlideShowDelegate> delegate) {
        controlSlideShowDelegate_ = std::move(delegate);
    }
    std::shared_ptr<ControlSlideShowDelegate> controlSlideShowDelegate() const {
        return controlSlideShowDelegate_.lock();
    }
    const std::shared_ptr<platform::webview::WebView>& engine() const { return engine_; }

    // WebView, passed to the engine.
    platform::webview::UserContentController& user_content_controller() override;
    void set_developer_extras_enabled(bool enabled) override;
    void set_custom_user_agent(const std::string& userAgent) override;
    void set_navigation_delegate(std::weak_ptr<platform::webview::NavigationDelegate> delegate) override;
    void set_ui_delegate(std::weak_ptr<platform::webview::UIDelegate> delegate) override;
    void load_request(const std::string& url, std::chrono::seconds timeout) override;
    void load_html_string(const std::string& html, const std::optional<std::string>& baseUrl) override;
    void stop_loading() override;
    std::optional<std::string> url() const override;
    void evaluate_javascript(const std::string& script,
                             std::function<void(std::optional<std::string> error)> completion) override;
    void remove_from_superview() override;
    // The wall takes the engine's keys itself.
    void set_key_down_handler(std::function<bool(const platform::webview::KeyEvent&)> handler) override;
    std::shared_ptr<platform::view::View> view() override;

  private:
    std::shared_ptr<platform::webview::WebView> engine_;
    std::weak_ptr<ControlSlideShowDelegate> controlSlideShowDelegate_;
    // The view-tree node of an engine that shows nothing.
    std::shared_ptr<platform::view::View> placeholder_;
};

}  // namespace tavit::addin::walls
