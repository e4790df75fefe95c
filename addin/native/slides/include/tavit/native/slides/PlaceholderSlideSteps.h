// The animation steps and the slide tags of a placeholder slide; shared by both slide designers.
#pragma once

#include <cstdint>

#include "tavit/native/objects/CShape.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/slides/TavitSlideMetadata.h"

namespace tavit::native {

// The animation effect each timeline step plays on the title.
inline constexpr MsoAnimEffect kTimelineStepEffect = static_cast<MsoAnimEffect>(75);

// The most timeline steps a slide is given. PowerPoint documents no cap on effects per slide that we could
// rely on, but every step past the first is one more click on the slide in the show, one Automation call and
// one log line while it is built: a thousand is far beyond any timeline the web pages make and keeps the
// worst call short, where an unchecked count of 2^32 - 1 would take the main thread for hours.
inline constexpr std::uint32_t kMaxTimelineSteps = 1000;

// Removes every effect of the slide's main sequence, then gives the title one click effect of
// `effectDuration` seconds per step after the first. Deleting stops (with one log line) when PowerPoint
// gives no effect, refuses the deletion or the sequence does not get shorter. More than kMaxTimelineSteps
// steps throw std::invalid_argument before anything changes.
void RebuildTimelineSteps(const CSlide& slide, const CShape& title, std::uint32_t steps,
                          float effectDuration);

// Writes the slide tags whose text is given; null texts leave their tag as it is. A write PowerPoint
// refuses ends it with PowerPoint's code (logged); S_OK when every given tag was written.
[[nodiscard]] HRESULT SaveSlideMetadata(const CSlide& slide, const TavitSlideMetadata& metadata);

}  // namespace tavit::native
