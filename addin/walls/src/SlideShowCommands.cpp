#include "tavit/addin/bridges/ComWrapper.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/walls/WallEnvironment.h"

namespace tavit::addin::walls {

SlideShowCommands SlideShowCommands::nativeBridge() {
    using bridges::ComWrapper;
    using bridges::NativeBridge;
    return {
        [](const ComWrapper& window) { NativeBridge::navigateSlideShowNext(window.pointee()); },
        [](const ComWrapper& window) { NativeBridge::navigateSlideShowPrevious(window.pointee()); },
        [](const ComWrapper& window) { NativeBridge::exitSlideShow(window.pointee()); },
    };
}

}  // namespace tavit::addin::walls
