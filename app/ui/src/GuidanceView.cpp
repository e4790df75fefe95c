/*
 * Builds a guidance screen from a centred heading and message, a framed picture and two buttons
 * below. One image file is loaded into two views: the picture in the column and a preview attached
 * to it as a popover. Hovering switches only the visibility of that popover, so the preview is
 * built once, together with the screen.
 */
#include "tavit/app/ui/GuidanceView.h"

#include <utility>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;
using shell::AppButtonStyle;

std::shared_ptr<view::StackView> GuidanceView::body(const ViewDependencies& dependencies) const {
    auto heading = std::make_shared<view::TextView>(title, AppFont::heading(), AppColor::heading);
    heading->set_alignment(view::Alignment::center);

    auto message = std::make_shared<view::TextView>(text, AppFont::body(), AppColor::frameText);
    message->set_alignment(view::Alignment::center);
    message->set_line_spacing(3);
    message->set_fixed_width(kTextWidth);

    const std::string file = AppImage::file(dependencies.resources, imageName).string();
    auto picture = std::make_shared<view::ImageView>(view::ImageView::Source::file, file);
    picture->set_content_mode(view::ImageView::ContentMode::fit);
    picture->set_fixed_size(kPictureFrame);
    picture->set_decoration(
        view::Decoration{view::Color::clear(), AppColor::borderGray, 1, kCornerRadius, false});
    picture->set_accessibility_label(imageAccessibilityLabel);

    auto preview = std::make_shared<view::ImageView>(view::ImageView::Source::file, file);
    preview->set_content_mode(view::ImageView::ContentMode::fit);
    preview->set_fixed_size({imagePreviewWidth, imagePreviewHeight});
    preview->set_padding(view::Insets::all(8));
    preview->set_accessibility_label(imageAccessibilityLabel);
    // The preview is attached hidden; the hover handler later passes true or false in the second
    // argument.
    picture->set_popover(preview, false);

    // The hover handler lives on the picture and must not keep it alive.
    picture->set_hover_handler([weak = std::weak_ptr<view::ImageView>(picture)](bool inside) {
        if (auto shown = weak.lock()) {
            // set_popover takes content and visibility together, so the present content is read
            // back and handed in again with the new flag.
            auto content = shown->popover();
            shown->set_popover(std::move(content), inside);
            shown->notify_changed();
        }
    });
    // column adds kSpacing between neighbours but not beside a spacer, so both flexible spacers
    // can shrink to 0.
    return column({spacer(0), std::move(heading), std::move(message), std::move(picture), spacer(0),
                   AppButton::make(primaryButton, AppButtonStyle::primary, dependencies.ui),
                   AppButton::make(secondaryButton, AppButtonStyle::secondary, dependencies.ui)},
                  ColumnFill::all, kSpacing);
}

}  // namespace tavit::app::ui
