// The product logo at the top of the window content: the bundle's image "tavit" at its own size, centred
// in a 64 x 32 point frame with 24 points above it, whatever the image's size.
#pragma once

#include <filesystem>
#include <memory>

#include "tavit/view/Controls.h"

namespace tavit::app::ui {

struct TavitLogo {
    static constexpr platform::view::Size kFrame{64, 32};
    static constexpr double kTopPadding = 24;
    static constexpr const char* kFrameIdentifier = "logoFrame";

    // `resources`: the bundle's resources folder, which holds the image.
    static std::shared_ptr<platform::view::View> make(const std::filesystem::path& resources);
};

}  // namespace tavit::app::ui
