/*
 * Leads from a SmartArt node to its shapes and its text frame, both optional, so callers check
 * them before use.
 */
#include "tavit/native/objects/CSmartArtNode.h"

#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CTextFrame2.h"

namespace tavit::native {

std::optional<CShapes> CSmartArtNode::Shapes() const {
    return InvokeHelper<CShapes>("Shapes", kDispatchPropertyGet);
}

std::optional<CTextFrame2> CSmartArtNode::TextFrame2() const {
    return InvokeHelper<CTextFrame2>("TextFrame2", kDispatchPropertyGet);
}

}  // namespace tavit::native
