/*
 * Adds slides to the collection and finds existing ones.
 */
#include "tavit/native/objects/CSlides.h"

#include "tavit/native/objects/CSlide.h"

namespace tavit::native {

std::optional<CSlide> CSlides::Add(int index, PpSlideLayout layout) const {
    // Layout precedes index because COM arguments are reversed: Add(2, ppLayoutBlank) passes 12,
    // then 2.
    return CallMethod<CSlide>("Add", MakeVariantLong(layout), MakeVariantLong(index));
}

std::optional<CSlide> CSlides::Item(int index) const {
    return CallMethod<CSlide>("Item", MakeVariantLong(index));
}

std::optional<CSlide> CSlides::FindBySlideID(int index) const {
    return CallMethod<CSlide>("FindBySlideID", MakeVariantLong(index));
}

}  // namespace tavit::native
