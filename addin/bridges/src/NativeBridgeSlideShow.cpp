// The running slide show's commands, through its SlideShowWindow.
#include "tavit/addin/bridges/NativeBridge.h"

#include <string>

#include "NativeCalls.h"
#include "tavit/native/exports/SlideShowNatives.h"

namespace tavit::addin::bridges {

namespace {

using detail::logFailedCall;
using platform::log::Level;
using platform::log::LogSite;

// The operations as their log records name them.
constexpr const char* kGetSlideShowCurrentSlideId = "getSlideShowCurrentSlideId(slideShowWindow:)";
constexpr const char* kExitSlideShow = "exitSlideShow(slideShowWindow:)";
constexpr const char* kNavigateSlideShowNext = "navigateSlideShowNext(slideShowWindow:)";
constexpr const char* kNavigateSlideShowPrevious = "navigateSlideShowPrevious(slideShowWindow:)";

// A command to the running show: a failure is logged and is all the trace it leaves.
void commandSlideShow(HRESULT (*native)(IUnknown*), IUnknown* slideShowWindow, const char* failure,
                      const char* function) {
    const HRESULT hr = native(slideShowWindow);
    if (FAILED(hr)) {
        logFailedCall(Level::error, failure, hr, LogSite::named(function));
    }
}

}  // namespace

std::optional<std::int32_t> NativeBridge::getSlideShowCurrentSlideId(IUnknown* slideShowWindow) {
    SlideShowPositionResult result{};
    const HRESULT hr = WallBridge_GetCurrentSlideShowSlideId_Native(slideShowWindow, &result);
    if (FAILED(hr)) {
        // The zeroed id is no slide's: it is not read.
        logFailedCall(Level::error, "Failed to get current slideshow slide id.", hr,
                      LogSite::named(kGetSlideShowCurrentSlideId));
        return std::nullopt;
    }
    log().debug("Current slideshow slide ID: " + std::to_string(result.slideId), {},
                LogSite::named(kGetSlideShowCurrentSlideId));
    return result.slideId;
}

void NativeBridge::exitSlideShow(IUnknown* slideShowWindow) {
    commandSlideShow(&WallBridge_SlideShowExit_Native, slideShowWindow, "Unable to exit the slideshow.",
                     kExitSlideShow);
}

void NativeBridge::navigateSlideShowNext(IUnknown* slideShowWindow) {
    commandSlideShow(&WallBridge_SlideShowNext_Native, slideShowWindow,
                     "Unable to navigate next in the slideshow.", kNavigateSlideShowNext);
}

void NativeBridge::navigateSlideShowPrevious(IUnknown* slideShowWindow) {
    commandSlideShow(&WallBridge_SlideShowPrevious_Native, slideShowWindow,
                     "Unable to navigate previous in the slideshow.", kNavigateSlideShowPrevious);
}

}  // namespace tavit::addin::bridges
