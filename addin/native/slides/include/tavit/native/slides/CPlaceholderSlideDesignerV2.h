// Draws and updates a placeholder slide of the second layout: background, interaction picture, title,
// footer band with info icon, corner ribbon and logo on a 658 x 370 design canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavit/native/objects/CShape.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/slides/DesignScaler.h"
#include "tavit/native/slides/PlaceholderSlideShapes.h"
#include "tavit/native/slides/PowerpointSlideContentV2.h"
#include "tavit/native/slides/RectangleF.h"
#include "tavit/native/slides/TavitSlideMetadata.h"

namespace tavit::native {

// A box on the design canvas, in design units.
struct DesignBox {
    std::int32_t width;
    std::int32_t height;
    std::int32_t top;
    std::int32_t left;
    bool keepAspectRatio;
};

struct PlaceholderLayoutV2 {
    static constexpr std::int32_t kDesignWidth = 658;
    static constexpr std::int32_t kDesignHeight = 370;
    static constexpr DesignBox kLogo{60, 20, 332, 580, true};
    static constexpr DesignBox kInteractionImage{128, 128, 94, 24, true};
    static constexpr DesignBox kTitle{458, 208, 54, 168, false};
    static constexpr DesignBox kFooter{658, 56, 314, 0, false};
    static constexpr DesignBox kFooterInfoIcon{16, 16, 334, 16, true};
    static constexpr DesignBox kCornerSize{180, 42, 0, 0, true};  // only its size is used

    static RectangleF Bounds(const DesignScaler& scaler, const DesignBox& box);
    // The corner ribbon's box before its 45 degree rotation, on a master `masterWidth` points wide: the
    // rotated ribbon lies across the slide's top-right corner.
    static RectangleF CornerBounds(const DesignScaler& scaler, float masterWidth);
};

// Shapes of the layout that lost (or never had) their tag, found by their place and tagged again.
std::optional<CShape> FindLegacyTitleOnSlideV2(const CSlide& slide, const DesignScaler& scaler);
std::vector<CShape> FindLegacyInteractionImagesOnSlideV2(const CSlide& slide, const DesignScaler& scaler);
std::vector<CShape> FindLegacyCornersOnSlideV2(const CSlide& slide, const DesignScaler& scaler);

class CPlaceholderSlideDesignerV2 {
  public:
    static constexpr float TAVIT_TITLE_EFFECT_DURATION = 0.05f;

    // Reads the size of the slide's master; throws when the slide has no master.
    explicit CPlaceholderSlideDesignerV2(const CSlide& slide);

    // Elements. Each returns the new shape's Id, or -1 when the element was not made (logged).
    void ResetSlideBackground(const std::string& color) const;
    std::int32_t InsertTavitLogo(const std::string& path) const;
    std::int32_t InsertInteractionImage(const std::string& interactionType, const std::string& path,
                                        const std::optional<RectangleF>& bounds) const;
    std::int32_t InsertTitle(const json::PlaceholderShape& shape) const;
    std::int32_t InsertFooter(const json::PlaceholderShape& shape) const;
    std::int32_t InsertFooterInfoIcon(const std::string& path) const;
    std::int32_t InsertCorner(const json::PlaceholderShape& shape) const;

    // Updates of a slide drawn earlier (by either layout).
    void UpdateContent(const json::PowerpointSlideContentV2& content) const;
    void UpdateTitle(const json::PlaceholderShape& shape) const;
    void UpdateFooter(const json::PlaceholderShape& shape) const;
    void UpdateCorner(const json::PlaceholderShape& shape) const;
    void UpdateInteractionImage(const std::string& interactionType, const std::string& path) const;

    // n timeline steps become n - 1 click animations of the tagged title.
    void UpdateTimelineStepsForSlide(std::uint32_t steps) const;
    // `metadata` must not be null (std::invalid_argument). PowerPoint's code when it refuses a tag.
    [[nodiscard]] HRESULT SaveTavitDataToSlide(const TavitSlideMetadata* metadata) const;

    const DesignScaler& scaler() const { return scaler_; }

  private:
    CSlide slide_;
    DesignScaler scaler_;
};

}  // namespace tavit::native
