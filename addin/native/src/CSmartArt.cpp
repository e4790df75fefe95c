/*
 * Reads the AllNodes collection of a SmartArt graphic, as an optional callers must test.
 */
#include "tavit/native/CSmartArt.h"

#include "tavit/native/CSmartArtNodes.h"

namespace tavit::native {

std::optional<CSmartArtNodes> CSmartArt::AllNodes() const {
    return InvokeHelper<CSmartArtNodes>("AllNodes", kDispatchPropertyGet);
}

}  // namespace tavit::native
