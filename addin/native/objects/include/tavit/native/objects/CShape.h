/*
 * Wraps a shape: its place and size, and the way to its fill, line, text, table, SmartArt and
 * tags.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

// Forward declarations suffice for the return types below; code that calls such a method must
// include the wrapper's own header.
class CAdjustments;
class CFillFormat;
class CLineFormat;
class CPlaceholderFormat;
class CSmartArt;
class CTable;
class CTags;
class CTextFrame;
class CTextFrame2;

class CShape : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CShape)

    std::optional<CAdjustments> Adjustments() const;
    std::optional<std::string> AlternativeText() const;
    [[nodiscard]] ComVariant Delete() const { return Invoke("Delete"); }
    CFillFormat Fill() const;
    // The Has checks tell which kind of content a shape holds before the matching object is
    // fetched.
    bool HasSmartArt() const { return GetBool("HasSmartArt"); }
    bool HasTable() const { return GetBool("HasTable"); }
    bool HasTextFrame() const { return GetBool("HasTextFrame"); }
    float Height() const { return GetFloat("Height"); }
    float Left() const { return GetFloat("Left"); }
    float Top() const { return GetFloat("Top"); }
    float Width() const { return GetFloat("Width"); }
    float Rotation() const { return GetFloat("Rotation"); }
    // PowerPoint takes the angle in degrees, clockwise: 90 is a quarter turn to the right.
    void Rotation(float value) const { Discard(Set("Rotation", MakeVariantFloat(value))); }
    std::int32_t Id() const { return GetLong("Id"); }
    CLineFormat Line() const;
    std::optional<CPlaceholderFormat> PlaceholderFormat() const;
    std::optional<CSmartArt> SmartArt() const;
    std::optional<CTable> Table() const;
    std::optional<CTags> Tags() const;
    CTextFrame TextFrame() const;
    // Gives an empty optional a way to report a missing frame, which TextFrame() lacks.
    std::optional<CTextFrame> TextFrameOptional() const;
    CTextFrame2 TextFrame2() const;
    std::int32_t Type() const { return GetLong("Type"); }
};

}  // namespace tavit::native
