/*
 * Defines the three process-wide objects that the exported native calls share.
 */
#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::native {

HostObject<CPowerPointApplication> g_application;
HostObject<CRibbonUI> g_ribbon;
CDocumentsManager g_documents;

}  // namespace tavit::native
