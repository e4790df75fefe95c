// Alerts as GTK windows: the message in bold, the informative text under it, and the buttons in the order
// they were added, the first one the default (Return). The window is modal, transient for the parent when
// there is one, and named kWindowName so that a test or an accessibility tool finds it; each button is
// named kButtonName. Closing the window any other way answers none.
//
// begin() is the building block for any alert or sheet of the toolkit-neutral code: it returns at once
// and hands the answer to its completion. run_modal() shows the alert over the window the presenter's
// parent function names and turns a nested main loop until it is answered, as a modal alert does: the
// GTK events go on, while the source that is dispatching the caller (the main executor's queue, for a
// task on it) waits, since GLib does not dispatch a source inside itself. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "tavit/view/Alert.h"

typedef struct _GtkWindow GtkWindow;

namespace tavit::platform::gtk {

class GtkAlertPresenter final : public view::AlertPresenter {
  public:
    static constexpr const char* kWindowName = "NSAlert";
    static constexpr const char* kButtonName = "TavitAlertButton";

    using Completion = std::function<void(std::optional<std::size_t> button)>;
    // The window an alert is shown over; null: on its own.
    using Parent = std::function<GtkWindow*()>;

    explicit GtkAlertPresenter(Parent parent = {});

    std::optional<std::size_t> run_modal(const view::Alert& alert) override;

    // Shows `alert` over `parent` (may be null) and returns; `completion` (may be empty) runs once, after
    // the window has gone, with the index of the pressed button or none. The alert goes with its parent.
    static void begin(const view::Alert& alert, GtkWindow* parent, Completion completion);

  private:
    Parent parent_;
};

}  // namespace tavit::platform::gtk
