/*
 * Sets the alignment of paragraphs, passing the enum value on as a long; the wrapper has no
 * matching getter.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/ComWrapper.h"
#include "tavit/native/PowerPointEnums.h"

namespace tavit::native {

class CParagraphFormat : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CParagraphFormat)

    void Alignment(PpParagraphAlignment value) const { Set("Alignment", MakeVariantLong(value)); }
};

}  // namespace tavit::native
