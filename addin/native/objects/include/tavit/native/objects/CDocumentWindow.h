/*
 * Gives a document window's caption and its view; the view is optional, and callers of View() need
 * the full CView type.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CView;

class CDocumentWindow : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CDocumentWindow)

    std::string Caption() const { return GetString("Caption"); }
    std::optional<CView> View() const;
};

}  // namespace tavit::native
