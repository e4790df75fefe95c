// Instructions for something the user does outside the app (granting Full Disk Access, say): a heading, a
// message 300 points wide, a picture that shows a large preview of itself while the pointer is over it,
// and two buttons, drawn primary then secondary whatever the styles the flow gave them.
#pragma once

#include <memory>
#include <string>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/ui/ViewDependencies.h"

namespace tavit::app::ui {

struct GuidanceView {
    static constexpr double kSpacing = 6;
    static constexpr double kTextWidth = 300;
    static constexpr platform::view::Size kPictureFrame{240, 100};
    static constexpr double kCornerRadius = 8;

    double imagePreviewWidth = 0;
    double imagePreviewHeight = 0;
    std::string title;
    std::string text;
    // An image of the bundle, by name.
    std::string imageName;
    std::string imageAccessibilityLabel;
    shell::ActionButton primaryButton;
    shell::ActionButton secondaryButton;

    // The preview's state (shown or not) lives with the returned view.
    std::shared_ptr<platform::view::StackView> body(const ViewDependencies& dependencies) const;
};

}  // namespace tavit::app::ui
