/*
 * Wraps the newer Office text frame, used to set auto-sizing, ask whether there is text, and reach
 * that text through the same CTextRange type that CTextFrame uses.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CTextRange;

class CTextFrame2 : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTextFrame2)

    void AutoSize(MsoAutoSize value) const { Discard(Set("AutoSize", MakeVariantLong(value))); }
    bool HasText() const { return GetBool("HasText"); }
    std::optional<CTextRange> TextRangeOptional() const;
};

}  // namespace tavit::native
