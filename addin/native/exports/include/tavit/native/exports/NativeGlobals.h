// Process-wide objects of the native layer, made when the library loads and destroyed when it unloads.
#pragma once

#include <memory>

#include "tavit/native/exports/CDocumentsManager.h"
#include "tavit/native/objects/CPowerPointApplication.h"
#include "tavit/native/objects/CRibbonUI.h"

namespace tavit::native {

extern std::unique_ptr<CPowerPointApplication> g_application;  // set on connection, emptied on disconnection
extern std::unique_ptr<CRibbonUI> g_ribbon;                    // set when the ribbon loads
extern CDocumentsManager g_documents;                          // survives disconnection

}  // namespace tavit::native
