// Where a process's windows come from: the toolkit's list of the application's windows, or a fake one.
#pragma once

#include <memory>
#include <vector>

#include "tavit/view/Window.h"

namespace tavit::platform::view {

class WindowSource {
  public:
    WindowSource() = default;
    WindowSource(const WindowSource&) = delete;
    WindowSource& operator=(const WindowSource&) = delete;
    virtual ~WindowSource() = default;

    // The application's windows in the toolkit's order, each with its view tree as it is now. Main
    // thread only.
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;
};

// Windows built by hand, for tests without a display.
class FakeWindowSource final : public WindowSource {
  public:
    std::vector<std::shared_ptr<Window>> windows() override { return windows_; }

    // Appends a window at the end of the list and returns it.
    std::shared_ptr<Window> add(Window window);
    void clear() { windows_.clear(); }

  private:
    std::vector<std::shared_ptr<Window>> windows_;
};

}  // namespace tavit::platform::view
