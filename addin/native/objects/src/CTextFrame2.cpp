/*
 * Reads the newer text frame's range into the CTextRange wrapper shared with CTextFrame.
 */
#include "tavit/native/objects/CTextFrame2.h"

#include "tavit/native/objects/CTextRange.h"

namespace tavit::native {

std::optional<CTextRange> CTextFrame2::TextRangeOptional() const {
    return InvokeHelper<CTextRange>("TextRange", kDispatchPropertyGet);
}

}  // namespace tavit::native
