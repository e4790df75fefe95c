/*
 * Fetches a single SmartArt node by its position, counted from 1.
 */
#include "tavit/native/objects/CSmartArtNodes.h"

#include "tavit/native/objects/CSmartArtNode.h"

namespace tavit::native {

std::optional<CSmartArtNode> CSmartArtNodes::Item(int index) const {
    return CallMethod<CSmartArtNode>("Item", MakeVariantLong(index));
}

}  // namespace tavit::native
