/*
 * Builds the logo as three nested views: the image, a frame of fixed size around it and an outer
 * view that adds the top padding. Callers get the outer view, while kFrameIdentifier belongs to
 * the frame, so a lookup by that identifier finds the logo without its padding.
 */
#include "tavit/app/ui/TavitLogo.h"

#include <string>

#include "tavit/app/ui/AppStyle.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::View> TavitLogo::make(const std::filesystem::path& resources) {
    auto image = std::make_shared<view::ImageView>(view::ImageView::Source::file,
                                                   AppImage::file(resources, AppImage::kLogo).string());
    image->set_accessibility_label(AppImage::kLogo);
    auto frame = view::make_view(std::string(view::kViewClass), {image});
    frame->set_fixed_size(kFrame);
    frame->set_identifier(kFrameIdentifier);
    // Padding outside the frame, so that the frame keeps its size.
    auto padded = view::make_view(std::string(view::kViewClass), {frame});
    padded->set_padding({kTopPadding, 0, 0, 0});
    return padded;
}

}  // namespace tavit::app::ui
