// A web view as the add-in's coordinators drive it: loading, script evaluation, and the navigation, UI
// and download delegates through which the engine asks what to do. Every call and every delegate
// callback happens on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/view/View.h"
#include "tavit/webview/UserContentController.h"

namespace tavit::platform::webview {

// Why a load ended without its page. The engine reports a load that was stopped or turned into a download
// as a failure too; those are no fault of the page.
enum class NavigationErrorKind {
    failed,
    // Stopped: by the page, by a newer load, or by stop_loading().
    cancelled,
    // The navigation policy took the load away from the frame (it became a download).
    interrupted_by_policy,
};

struct NavigationError {
    NavigationErrorKind kind = NavigationErrorKind::failed;
    // The engine's localised description.
    std::string description;
};

struct NavigationAction {
    // The request's address; none when the request has none.
    std::optional<std::string> url;
    // The engine or the page asked for the target to be saved rather than shown (a download link).
    bool should_perform_download = false;
    // False when the target frame does not exist yet: a request for a new window.
    bool has_target_frame = true;
};

enum class NavigationActionPolicy { allow, cancel, download };

class Download;

class DownloadDelegate {
  public:
    virtual ~DownloadDelegate() = default;
    // Where to save; `completion(std::nullopt)` cancels the download. Called once per download.
    virtual void decide_destination(Download& download, std::optional<std::string> mime_type,
                                    std::string suggested_filename,
                                    std::function<void(std::optional<std::filesystem::path>)> completion) = 0;
    virtual void did_fail(Download& download, const NavigationError& error) = 0;
};

class Download {
  public:
    virtual ~Download() = default;
    // The delegate is held weakly.
    virtual void set_delegate(std::weak_ptr<DownloadDelegate> delegate) = 0;
};

class NavigationDelegate {
  public:
    virtual ~NavigationDelegate() = default;
    virtual void did_start_provisional_navigation() = 0;
    virtual void did_finish_navigation() = 0;
    virtual void did_fail_navigation(const NavigationError& error) = 0;
    virtual void did_fail_provisional_navigation(const NavigationError& error) = 0;
    // Answers through `decision`, once.
    virtual void decide_policy(const NavigationAction& action,
                               std::function<void(NavigationActionPolicy)> decision) = 0;
    virtual void navigation_did_become_download(Download& download) = 0;
};

struct OpenPanelParameters {
    bool allows_multiple_selection = false;
    bool allows_directories = false;
};

class UIDelegate {
  public:
    virtual ~UIDelegate() = default;
    // A link or script asked for a new window. The view never makes a second web view.
    virtual void create_web_view(const NavigationAction& action) = 0;
    // A file input asked for files; `completion(std::nullopt)` leaves the input unchanged.
    virtual void run_open_panel(
        const OpenPanelParameters& parameters,
        std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) = 0;
};

// A key pressed while the web view has the keyboard. `key_value` is the toolkit's key value (on GTK the
// GDK keyval: the key's symbol with the modifiers applied, so Shift+n is 'N').
struct KeyEvent {
    std::uint32_t key_value = 0;
    // The toolkit's modifier mask.
    std::uint32_t modifiers = 0;
};

class WebView {
  public:
    virtual ~WebView() = default;

    virtual UserContentController& user_content_controller() = 0;

    virtual void set_developer_extras_enabled(bool enabled) = 0;
    virtual void set_custom_user_agent(const std::string& userAgent) = 0;
    // Held weakly; a delegate that is gone is not called.
    virtual void set_navigation_delegate(std::weak_ptr<NavigationDelegate> delegate) = 0;
    virtual void set_ui_delegate(std::weak_ptr<UIDelegate> delegate) = 0;

    // The request uses the protocol's default cache policy.
    virtual void load_request(const std::string& url, std::chrono::seconds timeout) = 0;
    // `base_url` is the document's address (relative links, its origin); none: a blank one.
    virtual void load_html_string(const std::string& html, const std::optional<std::string>& base_url) = 0;
    virtual void stop_loading() = 0;
    // The address of the current document; none before anything was loaded.
    virtual std::optional<std::string> url() const = 0;
    // The current document's title; none while it has none (and for a view without an engine).
    virtual std::optional<std::string> title() const { return std::nullopt; }

    // Runs `script` in the main frame's page world. `completion` gets the error's description when the
    // script threw or could not run, none otherwise; the script's value is not kept.
    virtual void evaluate_javascript(const std::string& script,
                                     std::function<void(std::optional<std::string> error)> completion) = 0;

    // Takes the view out of the window it is shown in; nothing when it is in none.
    virtual void remove_from_superview() = 0;

    // Called first with every key pressed in the view; a handler that returns true consumed the key, which
    // then never reaches the page. Empty: every key goes to the page. An engine without keys ignores it.
    virtual void set_key_down_handler(std::function<bool(const KeyEvent&)> handler) { (void)handler; }

    // The view-tree node that shows this web view, for putting it into a described tree; none for an
    // engine that shows nothing.
    virtual std::shared_ptr<view::View> view() { return nullptr; }
};

}  // namespace tavit::platform::webview
