/*
 * Counts the document windows and fetches one by index; PowerPoint numbers them from 1, and the
 * optional result must be tested.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CDocumentWindow;

class CDocumentWindows : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CDocumentWindows)

    std::int32_t Count() const { return GetLong("Count"); }
    std::optional<CDocumentWindow> Item(int index) const;
};

}  // namespace tavit::native
