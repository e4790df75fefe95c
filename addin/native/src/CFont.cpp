/*
 * Reads a font's Color as a plain object, not an optional.
 */
#include "tavit/native/CFont.h"

#include "tavit/native/CColorFormat.h"

namespace tavit::native {

CColorFormat CFont::Color() const {
    return CallPropertyGetUnsafe<CColorFormat>("Color");
}

}  // namespace tavit::native
