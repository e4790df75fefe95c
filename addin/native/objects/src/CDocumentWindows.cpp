/*
 * Looks up an open document window by its position, counted from 1 as in other PowerPoint
 * collections.
 */
#include "tavit/native/objects/CDocumentWindows.h"

#include "tavit/native/objects/CDocumentWindow.h"

namespace tavit::native {

std::optional<CDocumentWindow> CDocumentWindows::Item(int index) const {
    return CallMethod<CDocumentWindow>("Item", MakeVariantLong(index));
}

}  // namespace tavit::native
