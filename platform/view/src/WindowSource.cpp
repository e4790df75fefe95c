/*
 * Keeps the windows it is given in shared ownership and hands each content view, if there is one,
 * the shared window it belongs to.
 */
#include "tavit/view/WindowSource.h"

namespace tavit::platform::view {

std::shared_ptr<Window> FakeWindowSource::add(Window window) {
    windows_.push_back(std::make_shared<Window>(std::move(window)));
    if (const auto& content = windows_.back()->content_view) {
        content->set_window(windows_.back());
    }
    return windows_.back();
}

}  // namespace tavit::platform::view
