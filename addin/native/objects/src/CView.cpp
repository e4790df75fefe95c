/*
 * Reads the current and the last viewed slide from a view, and jumps to a slide by its index,
 * counted from 1.
 */
#include "tavit/native/objects/CView.h"

#include "tavit/native/objects/CSlide.h"

namespace tavit::native {

std::optional<CSlide> CView::Slide() const {
    return InvokeHelper<CSlide>("Slide", kDispatchPropertyGet);
}

std::optional<CSlide> CView::LastSlideViewed() const {
    return InvokeHelper<CSlide>("LastSlideViewed", kDispatchPropertyGet);
}

ComVariant CView::GotoSlide(int index) const {
    return Invoke("GotoSlide", MakeVariantLong(index));
}

}  // namespace tavit::native
