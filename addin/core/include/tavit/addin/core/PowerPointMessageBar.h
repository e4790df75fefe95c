// The message bar in PowerPoint's own document windows: the update bar goes into the stack view that lays
// out each document window, as its second arranged subview, inside a hosting view that carries the bar's
// identifier. Nothing here remembers which windows show a bar: every call works from the windows and views
// as PowerPoint has them at that moment, and a bar lives with the window that holds it.
//
// Main thread only, as every window and view.
#pragma once

#include <memory>
#include <string>

#include "tavit/addin/core/MessageBar.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/log/Logger.h"
#include "tavit/view/View.h"
#include "tavit/view/ViewHosting.h"

namespace tavit::addin::core {

class PowerPointMessageBar final : public MessageBar {
  public:
    // `hosting` makes the hosting views of the toolkit that shows PowerPoint's windows, which `views`
    // finds; `views` outlives the bar.
    PowerPointMessageBar(std::shared_ptr<platform::view::HostingViews> hosting,
                         const views::PowerPointViewUtils& views);

    int showUpdateBar(UpdateAction updateAction, PostponeAction postponeAction) override;
    void hide(const std::string& identifier) override;

    // Puts a bar of `identifier` at arranged-subview index 1 of `stackView` (at the end of a stack view that
    // holds fewer than one); false, and nothing changed, when one with the identifier is there already.
    bool insertBar(const std::shared_ptr<platform::view::View>& stackView, const std::string& identifier,
                   UpdateAction updateAction, PostponeAction postponeAction);

  private:
    static const platform::log::Logger& log();

    std::shared_ptr<platform::view::HostingViews> hosting_;
    const views::PowerPointViewUtils& views_;
};

}  // namespace tavit::addin::core
