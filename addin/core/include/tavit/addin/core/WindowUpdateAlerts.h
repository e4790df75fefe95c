// The update restart's alerts over PowerPoint's windows: the main window is PowerPoint's key document window
// (else its first one), the application's name is its bundle's display name, and each alert is begun as a
// sheet on the window through the toolkit's sheets.
//
// Main thread only.
#pragma once

#include <memory>

#include "tavit/addin/core/UpdateAlerts.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/common/environment/Bundle.h"
#include "tavit/view/Alert.h"

namespace tavit::addin::core {

class WindowUpdateAlerts final : public UpdateAlerts {
  public:
    // PowerPoint's document windows are found through `views`, which outlives this object.
    WindowUpdateAlerts(common::environment::Bundle mainBundle,
                       std::shared_ptr<platform::view::AlertSheets> sheets,
                       const views::PowerPointViewUtils& views);

    Window mainWindow() override;
    // "CFBundleDisplayName", else "CFBundleName", of PowerPoint's bundle.
    std::optional<std::string> applicationName() override;
    // A sheet that ends without a button (its window went) answers as no button did: not the first.
    void beginSheet(const Alert& alert, const Window& window, Completion completion) override;

  private:
    common::environment::Bundle mainBundle_;
    std::shared_ptr<platform::view::AlertSheets> sheets_;
    const views::PowerPointViewUtils& views_;
};

}  // namespace tavit::addin::core
