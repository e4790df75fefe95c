// A window of the toolkit-neutral tree: its class name, title, frame, key state, the hash by which
// callers name it, and its content view (the root of its view tree), if it has one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavit/view/View.h"

namespace tavit::platform::view {

struct Window {
    std::string class_name;
    std::string title;
    // Stable for the window's lifetime and distinct between live windows.
    std::int64_t hash = 0;
    // The window that receives keyboard input.
    bool is_key = false;
    Rect frame;
    std::shared_ptr<View> content_view;
    // The view that takes the keyboard; none: the window itself.
    std::weak_ptr<View> first_responder;
    // The toolkit's window object, kept alive while this record lives; null for a fake window.
    std::shared_ptr<void> native;
};

}  // namespace tavit::platform::view
