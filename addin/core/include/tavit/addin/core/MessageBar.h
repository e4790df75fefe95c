// The bar the library places inside PowerPoint's document windows. The controller decides when the update
// bar shows and what its buttons do; where and how it is drawn is the view layer's business, behind this
// interface.
//
// Main thread only, as every window and view; the actions run there too when a button is pressed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavit::addin::core {

// The interface identifier by which the update bar's view is recognised in a window.
inline constexpr std::string_view kUpdateMessageBarIdentifier = "TavitAddin_MessageBar_UpdateAvailable";

class MessageBar {
  public:
    // "Update Now".
    using UpdateAction = std::function<void()>;
    // "Later", with the identifier of the bar whose button was pressed.
    using PostponeAction = std::function<void(const std::string&)>;

    virtual ~MessageBar() = default;

    // Places the update bar in every document window that has a place for it and does not show it yet;
    // returns the number of document windows showing it afterwards.
    virtual int showUpdateBar(UpdateAction updateAction, PostponeAction postponeAction) = 0;
    // Removes the bar with `identifier` from every document window that shows it.
    virtual void hide(const std::string& identifier) = 0;
};

}  // namespace tavit::addin::core
