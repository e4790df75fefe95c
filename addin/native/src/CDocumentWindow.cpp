/*
 * Reads a document window's View by name; callers must handle an empty result.
 */
#include "tavit/native/CDocumentWindow.h"

#include "tavit/native/CView.h"

namespace tavit::native {

std::optional<CView> CDocumentWindow::View() const {
    return InvokeHelper<CView>("View", kDispatchPropertyGet);
}

}  // namespace tavit::native
