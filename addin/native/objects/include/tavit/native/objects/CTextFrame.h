/*
 * Wraps a shape's text frame: it sets margins and vertical anchoring, and leads to the text range
 * that holds the text itself.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CTextRange;

class CTextFrame : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTextFrame)

    void MarginBottom(float value) const { Discard(Set("MarginBottom", MakeVariantFloat(value))); }
    void MarginLeft(float value) const { Discard(Set("MarginLeft", MakeVariantFloat(value))); }
    void MarginRight(float value) const { Discard(Set("MarginRight", MakeVariantFloat(value))); }
    void MarginTop(float value) const { Discard(Set("MarginTop", MakeVariantFloat(value))); }
    void VerticalAnchor(MsoVerticalAnchor value) const {
        Discard(Set("VerticalAnchor", MakeVariantLong(value)));
    }
    CTextRange TextRange() const;
    // Reads the same property as TextRange(), for callers that need to handle a missing range.
    std::optional<CTextRange> TextRangeOptional() const;
};

}  // namespace tavit::native
