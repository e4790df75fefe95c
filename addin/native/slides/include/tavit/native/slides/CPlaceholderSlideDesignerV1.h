// Draws and updates a placeholder slide of the first layout: white background, logo, reminder box with
// the mascot, interaction picture, title and an optional footer line. Every box is a fixed proportion
// of the slide master's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/objects/CShape.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/slides/RectangleF.h"
#include "tavit/native/slides/TavitSlideMetadata.h"

namespace tavit::native {

// The backmost shape of the slide tagged "title", respectively "interaction_image".
std::optional<CShape> FindTitleOnSlide(const CSlide& slide);
std::optional<CShape> FindInteractionImageOnSlide(const CSlide& slide);

class CPlaceholderSlideDesignerV1 {
  public:
    static constexpr std::int32_t COLOR_TITLE_TEXT = 0x5B5B5B;
    static constexpr std::int32_t COLOR_REMINDER_BACKGROUND = 0xF4F4F4;
    static constexpr float TAVIT_TITLE_DEFAULT_SIZE = 36.0f;
    static constexpr float TAVIT_TITLE_MIN_SIZE = 24.0f;
    static constexpr float TAVIT_TITLE_SIZE_COEFICIENT = 0.5f;
    static constexpr float TAVIT_TITLE_EFFECT_DURATION = 0.05f;

    // Reads the size of the slide's master; throws when the slide has no master.
    explicit CPlaceholderSlideDesignerV1(const CSlide& slide);

    void ComputeShapeBounds();

    // Elements; one that cannot be made is logged (or, when PowerPoint adds no shape, silently left out).
    void ResetSlideBackground() const;
    void InsertTavitLogo(const std::string& path) const;
    void InsertInteractionImage(const std::string& interactionType, const std::string& path,
                                const std::optional<RectangleF>& bounds) const;
    void InsertTitle(const std::string& title, std::int32_t titleLength) const;
    void InsertReminder(const std::string& text) const;
    void InsertMibboImage(const std::string& path) const;
    void InsertFooter(const std::string& text) const;

    // 36 points for up to 73 characters, one point less for every two more, at least 24.
    static float GetTitleFontSizeFromStrLen(std::int32_t titleLength);

    // Updates of a slide drawn earlier. The title keeps its font size.
    void UpdateTitle(const std::string& title, std::int32_t titleLength) const;
    void UpdateInteractionImage(const std::string& interactionType, const std::string& path) const;

    // n timeline steps become n - 1 click animations of the tagged title.
    void UpdateTimelineStepsForSlide(std::uint32_t steps) const;
    // `metadata` must not be null (std::invalid_argument). PowerPoint's code when it refuses a tag.
    [[nodiscard]] HRESULT SaveTavitDataToSlide(const TavitSlideMetadata* metadata) const;

  private:
    CSlide slide_;
    RectangleF mascot_;
    RectangleF footer_;
    RectangleF interactionImage_;
    RectangleF logo_;
    RectangleF reminder_;
    RectangleF title_;
};

}  // namespace tavit::native
