// Alerts as GTK windows: the message in bold, the informative text under it, an icon for the style and the
// buttons in a row, the first (the default, which Return presses) at the trailing end; Escape presses the
// second when there is one. Over a parent window the alert is a sheet: transient for the parent, modal to
// it, gone with it. The alert window's widget name is "NSAlert" and each button is labelled with its title,
// so a window lookup (or a test) finds it. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "tavit/view/Alert.h"

typedef struct _GtkWindow GtkWindow;

namespace tavit::platform::gtk {

class GtkAlerts final : public view::AlertSheets {
  public:
    static constexpr const char* kAlertWindowName = "NSAlert";

    GtkAlerts() = default;
    // The sheets it began that are still shown go, unanswered: their handlers are this code's.
    ~GtkAlerts() override;

    // `window` must be a window of this backend (read_window); without its GTK window the alert shows on
    // its own.
    void begin_sheet(const view::Alert& alert, const view::Window& window, Completion completion) override;

    // Shows `alert` over `parent` (null: on its own) and returns at once; `completion` is heard once.
    // Returns the alert's window.
    static GtkWindow* show(const view::Alert& alert, GtkWindow* parent, Completion completion);

  private:
    // The windows of the sheets begun here, each cleared by GTK when its window goes.
    std::vector<std::unique_ptr<GtkWindow*>> shown_;
};

}  // namespace tavit::platform::gtk
