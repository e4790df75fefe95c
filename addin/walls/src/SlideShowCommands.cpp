/*
 * Supplies the slide-show commands that act on a running show: each unwraps the window reference
 * it is given and passes the result to the matching NativeBridge call.
 */
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/walls/WallEnvironment.h"

namespace tavit::addin::walls {

SlideShowCommands SlideShowCommands::nativeBridge() {
    using Window = core::SlideShowWindowReference;
    using bridges::NativeBridge;
    // Filled by position: next, previous, exit. The three share one signature, so a swapped pair
    // would still compile.
    return {
        [](const Window& window) { NativeBridge::navigateSlideShowNext(window.pointee()); },
        [](const Window& window) { NativeBridge::navigateSlideShowPrevious(window.pointee()); },
        [](const Window& window) { NativeBridge::exitSlideShow(window.pointee()); },
    };
}

}  // namespace tavit::addin::walls
