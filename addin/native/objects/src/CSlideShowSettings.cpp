/*
 * Launches the slide show by calling a method without arguments, and returns the resulting object
 * untyped.
 */
#include "tavit/native/objects/CSlideShowSettings.h"

namespace tavit::native {

std::optional<ComWrapper> CSlideShowSettings::RunPresenter() const {
    return CallMethod<ComWrapper>("RunPresenter");
}

std::optional<ComWrapper> CSlideShowSettings::RunSlideShow() const {
    return CallMethod<ComWrapper>("RunSlideShow");
}

}  // namespace tavit::native
