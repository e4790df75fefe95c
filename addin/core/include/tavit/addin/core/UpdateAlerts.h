// The alerts of the update restart, begun as sheets on PowerPoint's main window. The controller composes
// them and acts on the answer; showing them is the view layer's business, behind this interface.
//
// Main thread only; the completion runs there too.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavit::platform::view {
struct Window;
}

namespace tavit::addin::core {

struct Alert {
    enum class Style { informational, warning };

    Style style = Style::informational;
    std::string messageText;
    std::string informativeText;
    // In the order they are added: the first is the default (Return), a second answers Escape.
    std::vector<std::string> buttons;

    friend bool operator==(const Alert&, const Alert&) = default;
};

class UpdateAlerts {
  public:
    using Window = std::shared_ptr<platform::view::Window>;
    // The index of the pressed button in Alert::buttons.
    using Completion = std::function<void(std::size_t)>;

    virtual ~UpdateAlerts() = default;

    // The application's main window; null when there is none.
    virtual Window mainWindow() = 0;
    // The running application's localized name, when it has one.
    virtual std::optional<std::string> applicationName() = 0;
    // Begins `alert` as a sheet on `window`; `completion` (may be empty) runs once with the answer.
    virtual void beginSheet(const Alert& alert, const Window& window, Completion completion) = 0;
};

}  // namespace tavit::addin::core
