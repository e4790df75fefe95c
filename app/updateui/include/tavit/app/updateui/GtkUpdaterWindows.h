// The self-update's windows in GTK 4, each transient for the app's window and modal to it: the question
// whether to check for updates automatically, the update found (versions, release notes, "Install",
// "Later", "Skip this version"), the progress of an installation and a message to acknowledge. Closing a
// question's window answers it as the cautious choice ("Later", no automatic checks). Main thread only,
// after GTK is initialised.
#pragma once

#include <memory>
#include <string>

#include "tavit/app/update/UpdaterUserInterface.h"

typedef struct _GtkWindow GtkWindow;

namespace tavit::app::updateui {

class GtkUpdaterWindows final : public update::UpdaterUserInterface {
  public:
    // `parent` is held weakly: with it gone, the windows show on their own.
    explicit GtkUpdaterWindows(GtkWindow* parent);
    ~GtkUpdaterWindows() override;

    platform::async::Task<bool> askPermission() override;
    platform::async::Task<update::UpdateChoice> showUpdateFound(update::UpdateOffer offer) override;
    void showProgress(update::UpdatePhase phase) override;
    void closeProgress() override;
    platform::async::Task<void> showMessage(std::string title, std::string text) override;

    // The question or message window shown now, and the progress window; null when none is.
    GtkWindow* questionWindow() const;
    GtkWindow* progressWindow() const;
    // Presses the button labelled `label` of the question shown now, as the user does; false when no
    // question is shown or it has no such button.
    bool press(const std::string& label);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tavit::app::updateui
