// A modal alert of the application: a message, an informative text and buttons in the order they were
// added, shown by the toolkit (or by a test) through an AlertPresenter.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavit::platform::view {

struct Alert {
    // The icon it shows: an informational alert, or a warning.
    enum class Style { informational, warning };

    std::string messageText;
    std::string informativeText;
    // In the order they are added: the first is the default (Return), a second answers Escape.
    std::vector<std::string> buttons;
    Style style = Style::informational;
};

class AlertPresenter {
  public:
    AlertPresenter() = default;
    AlertPresenter(const AlertPresenter&) = delete;
    AlertPresenter& operator=(const AlertPresenter&) = delete;
    virtual ~AlertPresenter() = default;

    // Shows `alert` modally, with no parent window, and returns the index of the button that ended it;
    // none when it ended another way. Main thread only.
    virtual std::optional<std::size_t> run_modal(const Alert& alert) = 0;
};

struct Window;

// Alerts begun as sheets on a window: modal to that window only, while the application runs on.
class AlertSheets {
  public:
    // The index of the button that ended the sheet; none when it ended another way (its window went).
    using Completion = std::function<void(std::optional<std::size_t>)>;

    AlertSheets() = default;
    AlertSheets(const AlertSheets&) = delete;
    AlertSheets& operator=(const AlertSheets&) = delete;
    virtual ~AlertSheets() = default;

    // Shows `alert` over `window` and returns at once; `completion` (may be empty) is heard once, on the
    // main thread. Main thread only.
    virtual void begin_sheet(const Alert& alert, const Window& window, Completion completion) = 0;
};

}  // namespace tavit::platform::view
