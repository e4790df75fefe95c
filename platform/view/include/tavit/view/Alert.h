// A modal alert of the application: a message, an informative text and buttons in the order they were
// added, shown by the toolkit (or by a test) through an AlertPresenter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavit::platform::view {

struct Alert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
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

}  // namespace tavit::platform::view
