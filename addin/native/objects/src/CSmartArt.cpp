/*
 * Reads all nodes of a SmartArt graphic, nested ones included, as one collection.
 */
#include "tavit/native/objects/CSmartArt.h"

#include "tavit/native/objects/CSmartArtNodes.h"

namespace tavit::native {

std::optional<CSmartArtNodes> CSmartArt::AllNodes() const {
    return InvokeHelper<CSmartArtNodes>("AllNodes", kDispatchPropertyGet);
}

}  // namespace tavit::native
