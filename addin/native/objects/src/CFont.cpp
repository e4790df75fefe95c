/*
 * Leads from a font to its colour object, through which the colour is changed.
 */
#include "tavit/native/objects/CFont.h"

#include "tavit/native/objects/CColorFormat.h"

namespace tavit::native {

CColorFormat CFont::Color() const {
    return CallPropertyGetUnsafe<CColorFormat>("Color");
}

}  // namespace tavit::native
