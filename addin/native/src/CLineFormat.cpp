/*
 * Reads a line format's ForeColor as a plain object, not an optional.
 */
#include "tavit/native/CLineFormat.h"

#include "tavit/native/CColorFormat.h"

namespace tavit::native {

CColorFormat CLineFormat::ForeColor() const {
    return CallPropertyGetUnsafe<CColorFormat>("ForeColor");
}

}  // namespace tavit::native
