/*
 * Builds a button value from its title, style, optional loading title and action, giving each
 * newly constructed button a random UUID as its id.
 */
#include "tavit/app/shell/ActionButton.h"

#include <utility>

#include "tavit/system/Uuid.h"

namespace tavit::app::shell {

ActionButton::ActionButton(std::string title, AppButtonStyle style, std::optional<std::string> loadingTitle,
                           Action action)
    : id(platform::system::RandomUuidText()),
      title(std::move(title)),
      style(style),
      loadingTitle(std::move(loadingTitle)),
      action(std::move(action)) {}

}  // namespace tavit::app::shell
