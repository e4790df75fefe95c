/*
 * Leads from a slide to its related objects and tells placeholder slides from ordinary ones by a
 * tag. Each accessor reads one PowerPoint property and wraps it in the matching type.
 */
#include "tavit/native/objects/CSlide.h"

#include "tavit/native/objects/CMaster.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CShapeRange.h"
#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CSlideRange.h"
#include "tavit/native/objects/CSlideShowTransition.h"
#include "tavit/native/objects/CTags.h"
#include "tavit/native/objects/CTimeLine.h"

namespace tavit::native {

CShapeRange CSlide::Background() const {
    return CallPropertyGetUnsafe<CShapeRange>("Background");
}

CMaster CSlide::Master() const {
    return CallPropertyGetUnsafe<CMaster>("Master");
}

std::optional<CShapes> CSlide::Shapes() const {
    return CallPropertyGetUnsafeWrapped<CShapes>("Shapes");
}

CTags CSlide::Tags() const {
    return CallPropertyGetUnsafe<CTags>("Tags");
}

CTimeLine CSlide::TimeLine() const {
    return CallPropertyGetUnsafe<CTimeLine>("TimeLine");
}

std::optional<CSlideShowTransition> CSlide::SlideShowTransition() const {
    return InvokeHelper<CSlideShowTransition>("SlideShowTransition", kDispatchPropertyGet);
}

// PowerPoint models a notes page as a slide range, hence the return type.
std::optional<CSlideRange> CSlide::NotesPage() const {
    return CallPropertyGetUnsafeWrapped<CSlideRange>("NotesPage");
}

// CTags::Item() gives no value for a missing or empty tag, so has_value() alone decides. What the
// tag says is not examined, and an exception from Item() passes through to the caller.
bool CSlide::IsPlaceholderSlide() const {
    return Tags().Item(CPlaceholderSlideTags::TAVIT_TYPE).has_value();
}

}  // namespace tavit::native
