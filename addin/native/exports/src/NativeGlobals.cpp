#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::native {

std::unique_ptr<CPowerPointApplication> g_application;
std::unique_ptr<CRibbonUI> g_ribbon;
CDocumentsManager g_documents;

}  // namespace tavit::native
