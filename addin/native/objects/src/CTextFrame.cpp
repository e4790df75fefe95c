/*
 * Reads a text frame's range, either as a plain wrapper or as an optional one that callers can
 * test.
 */
#include "tavit/native/objects/CTextFrame.h"

#include "tavit/native/objects/CTextRange.h"

namespace tavit::native {

CTextRange CTextFrame::TextRange() const {
    return CallPropertyGetUnsafe<CTextRange>("TextRange");
}

std::optional<CTextRange> CTextFrame::TextRangeOptional() const {
    return InvokeHelper<CTextRange>("TextRange", kDispatchPropertyGet);
}

}  // namespace tavit::native
