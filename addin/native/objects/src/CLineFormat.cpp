/*
 * Gives access to a line's foreground colour, which is the colour the outline is drawn in.
 */
#include "tavit/native/objects/CLineFormat.h"

#include "tavit/native/objects/CColorFormat.h"

namespace tavit::native {

CColorFormat CLineFormat::ForeColor() const {
    return CallPropertyGetUnsafe<CColorFormat>("ForeColor");
}

}  // namespace tavit::native
