/*
 * Fetches the view of a document window, wrapped in the type that slide-show windows also use.
 */
#include "tavit/native/objects/CDocumentWindow.h"

#include "tavit/native/objects/CView.h"

namespace tavit::native {

std::optional<CView> CDocumentWindow::View() const {
    return InvokeHelper<CView>("View", kDispatchPropertyGet);
}

}  // namespace tavit::native
