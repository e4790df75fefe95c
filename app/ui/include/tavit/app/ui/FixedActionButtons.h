// The buttons whose action does not depend on the flow that shows them, labelled in the language of the
// `texts` handed in. Each call makes a new button.
#pragma once

#include <memory>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/shell/Application.h"
#include "tavit/app/ui/AppControls.h"
#include "tavit/app/ui/GatherLogsUtil.h"
#include "tavit/app/ui/TavitUtil.h"
#include "tavit/app/ui/UiTexts.h"

namespace tavit::app::ui {

struct FixedActionButtons {
    // "Close": starts quitting the app in a task of its own and ends at once. `application` outlives the
    // button.
    static shell::ActionButton close(const Texts& texts, const UiContext& ui,
                                     shell::Application& application);
    // "Learn more": the flow's opening of the disabled add-in page.
    static shell::ActionButton learnMore(const Texts& texts,
                                         shell::ActionButton::Action openDisabledAddinHelp);
    // "Contact support": the contact form, without logs.
    static shell::ActionButton contactSupport(const Texts& texts, std::shared_ptr<TavitUtil> tavitUtil);
    // "Get logs": the log gathering.
    static shell::ActionButton getLogs(const Texts& texts, std::shared_ptr<GatherLogsUtil> gatherLogsUtil);
};

}  // namespace tavit::app::ui
