/*
 * Sets the alignment of paragraphs; the enum goes out as a long, and the result of the write is
 * discarded.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CParagraphFormat : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CParagraphFormat)

    void Alignment(PpParagraphAlignment value) const { Discard(Set("Alignment", MakeVariantLong(value))); }
};

}  // namespace tavit::native
