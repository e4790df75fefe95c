/*
 * Reads the presentation and the view of a running slide show by property name; callers must test
 * both optionals before use.
 */
#include "tavit/native/CSlideShowWindow.h"

#include "tavit/native/CPresentation.h"
#include "tavit/native/CView.h"

namespace tavit::native {

std::optional<CPresentation> CSlideShowWindow::Presentation() const {
    return InvokeHelper<CPresentation>("Presentation", kDispatchPropertyGet);
}

std::optional<CView> CSlideShowWindow::View() const {
    return InvokeHelper<CView>("View", kDispatchPropertyGet);
}

}  // namespace tavit::native
