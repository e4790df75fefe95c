/*
 * Writes one adjustment as an indexed property, with the new value ahead of the index because COM
 * arguments run last to first.
 */
#include "tavit/native/objects/CAdjustments.h"

namespace tavit::native {

void CAdjustments::Item(int index, float value) const {
    Discard(Set("Item", MakeVariantFloat(value), MakeVariantLong(index)));
}

}  // namespace tavit::native
