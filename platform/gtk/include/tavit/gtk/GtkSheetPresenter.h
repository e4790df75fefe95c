// Sheets over a GTK window: each sheet is a window of its own, transient for the parent and modal to it,
// without a title bar, that shows the described content through a HostingWidget (so it redraws whenever
// the content reports a change). Escape, or the window manager's close, dismisses it as dismiss() does. The
// sheet goes with its parent. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "tavit/view/Sheet.h"

typedef struct _GtkWindow GtkWindow;

namespace tavit::platform::gtk {

class GtkSheetPresenter final : public view::SheetPresenter {
  public:
    // `parent` is held weakly: a sheet presented after it has gone shows on its own.
    explicit GtkSheetPresenter(GtkWindow* parent);
    ~GtkSheetPresenter() override;

    void present(std::shared_ptr<view::View> content, std::function<void()> on_dismissed) override;
    void dismiss() override;
    std::shared_ptr<view::View> presented() const override;

    // The window of the sheet shown now; null when none is.
    GtkWindow* sheet_window() const;

  private:
    struct Shown;
    // Ends the shown sheet; `destroy` is false when GTK is destroying its window already.
    void end(bool destroy);

    GtkWindow* parent_;
    std::unique_ptr<Shown> shown_;
};

}  // namespace tavit::platform::gtk
