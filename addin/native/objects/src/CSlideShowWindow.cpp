/*
 * Leads from a slide-show window to the presentation on display and to the view used for
 * navigation.
 */
#include "tavit/native/objects/CSlideShowWindow.h"

#include "tavit/native/objects/CPresentation.h"
#include "tavit/native/objects/CView.h"

namespace tavit::native {

std::optional<CPresentation> CSlideShowWindow::Presentation() const {
    return InvokeHelper<CPresentation>("Presentation", kDispatchPropertyGet);
}

std::optional<CView> CSlideShowWindow::View() const {
    return InvokeHelper<CView>("View", kDispatchPropertyGet);
}

}  // namespace tavit::native
