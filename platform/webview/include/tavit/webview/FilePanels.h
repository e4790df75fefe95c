// The panels a page's file input and a download ask the user with. Ports, so the coordinators can be tested
// without a window system.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavit::platform::webview {

class WebView;

struct OpenPanelRequest {
    bool allows_multiple_selection = false;
    bool can_choose_directories = false;
    // Only image files can be chosen.
    bool images_only = true;
    // Attached to the window that shows `requester`, else to the application's active window when it has
    // one.
    bool as_sheet_when_possible = true;
    // The web view that asks, when there is one: the panel stays above the window that shows it (a
    // slide-show window in full screen included). Valid during run() only.
    WebView* requester = nullptr;
};

class OpenPanel {
  public:
    virtual ~OpenPanel() = default;
    // `completion` gets the chosen paths, or none when the user cancelled. On the main thread.
    virtual void run(const OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) = 0;
};

struct SavePanelRequest {
    // The panel's own title; none: the system's.
    std::optional<std::string> title;
    std::string suggested_filename;
    bool can_create_directories = true;
    // The one content type allowed when the panel knows it; none: any.
    std::optional<std::string> allowed_mime_type;
    // The web view that asks, when there is one: the panel stays above the window that shows it. Valid
    // during run() only.
    WebView* requester = nullptr;
};

class SavePanel {
  public:
    virtual ~SavePanel() = default;
    // `completion` gets the chosen file, or none when the user cancelled. Shown as its own window.
    virtual void run(const SavePanelRequest& request,
                     std::function<void(std::optional<std::filesystem::path>)> completion) = 0;
};

}  // namespace tavit::platform::webview
