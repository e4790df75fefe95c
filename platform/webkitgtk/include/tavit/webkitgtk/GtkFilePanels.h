// The open and save panels over GTK 4's native file chooser (the desktop portal's when there is one).
// On the thread that runs GTK's main context; each panel answers its completion once.
#pragma once

#include "tavit/webview/FilePanels.h"

namespace tavit::platform::webkitgtk {

class GtkOpenPanel final : public webview::OpenPanel {
  public:
    void run(const webview::OpenPanelRequest& request,
             std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) override;
};

class GtkSavePanel final : public webview::SavePanel {
  public:
    void run(const webview::SavePanelRequest& request,
             std::function<void(std::optional<std::filesystem::path>)> completion) override;
};

}  // namespace tavit::platform::webkitgtk
