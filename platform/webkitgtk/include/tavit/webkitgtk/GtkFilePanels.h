// The open and save panels over GTK 4's native file chooser (the desktop portal's when there is one).
// On the thread that runs GTK's main context; each panel answers its completion once. A panel still open
// when its owner goes is closed without an answer: nothing of the owner's is called back after it is gone.
#pragma once

#include <filesystem>
#include <functional>
#include <map>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webview/FilePanels.h"

typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _GtkWindow GtkWindow;

namespace tavit::platform::webkitgtk {

// The dialogs a panel has open.
class OpenDialogs {
  public:
    OpenDialogs() = default;
    OpenDialogs(const OpenDialogs&) = delete;
    OpenDialogs& operator=(const OpenDialogs&) = delete;
    // Closes every dialog still open, dropping its completion.
    ~OpenDialogs();
    // Takes the panel's reference to `dialog` and its "response" handler.
    void add(gtk::GObjectRef<GtkFileChooserNative> dialog, gtk::SignalConnection response);
    // Forgets a dialog that answered; releases the reference the panel held.
    void answered(GtkFileChooserNative* dialog);
    std::size_t size() const { return dialogs_.size(); }

  private:
    struct Open {
        gtk::GObjectRef<GtkFileChooserNative> dialog;
        // Goes first: the dialog outlives it.
        gtk::SignalConnection response;
    };
    std::map<GtkFileChooserNative*, Open> dialogs_;
};

class GtkOpenPanel final : public webview::OpenPanel {
  public:
    std::size_t open_dialogs() const { return open_.size(); }
    void run(const webview::OpenPanelRequest& request,
             std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) override;

  private:
    OpenDialogs open_;
};

class GtkSavePanel final : public webview::SavePanel {
  public:
    // Where an application's own panels open.
    struct Placement {
        // The window a panel is modal for (transient for it, and blocking it while open) when the request
        // names no web view in a window; empty, or null when asked: a window of its own.
        std::function<GtkWindow*()> modal_for;
        // The folder a panel opens in, or the user's home folder when it is not a folder; empty: the
        // chooser's own choice.
        std::filesystem::path folder;
    };

    GtkSavePanel() = default;
    explicit GtkSavePanel(Placement placement) : placement_(std::move(placement)) {}

    void run(const webview::SavePanelRequest& request,
             std::function<void(std::optional<std::filesystem::path>)> completion) override;
    std::size_t open_dialogs() const { return open_.size(); }

  private:
    Placement placement_;
    OpenDialogs open_;
};

}  // namespace tavit::platform::webkitgtk
