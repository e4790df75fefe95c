/*
 * Leads from a shape to its formatting, text, tags and special content. Each accessor reads one
 * property by name and wraps the object it yields; the wrapper headers are included here because
 * the return types must be complete.
 */
#include "tavit/native/objects/CShape.h"

#include "tavit/native/objects/CAdjustments.h"
#include "tavit/native/objects/CFillFormat.h"
#include "tavit/native/objects/CLineFormat.h"
#include "tavit/native/objects/CPlaceholderFormat.h"
#include "tavit/native/objects/CSmartArt.h"
#include "tavit/native/objects/CTable.h"
#include "tavit/native/objects/CTags.h"
#include "tavit/native/objects/CTextFrame.h"
#include "tavit/native/objects/CTextFrame2.h"

namespace tavit::native {

std::optional<CAdjustments> CShape::Adjustments() const {
    return InvokeHelper<CAdjustments>("Adjustments", kDispatchPropertyGet);
}

std::optional<std::string> CShape::AlternativeText() const {
    return GetString("AlternativeText");
}

CFillFormat CShape::Fill() const {
    return CallPropertyGetUnsafe<CFillFormat>("Fill");
}

CLineFormat CShape::Line() const {
    return CallPropertyGetUnsafe<CLineFormat>("Line");
}

// PowerPoint supports this property only on shapes that are placeholders.
std::optional<CPlaceholderFormat> CShape::PlaceholderFormat() const {
    return CallPropertyGetUnsafeWrapped<CPlaceholderFormat>("PlaceholderFormat");
}

// Meaningful only for a shape that contains SmartArt.
std::optional<CSmartArt> CShape::SmartArt() const {
    return CallPropertyGetUnsafeWrapped<CSmartArt>("SmartArt");
}

// Meaningful only for a shape that contains a table, which can also be a placeholder filled with
// one.
std::optional<CTable> CShape::Table() const {
    return CallPropertyGetUnsafeWrapped<CTable>("Table");
}

std::optional<CTags> CShape::Tags() const {
    return InvokeHelper<CTags>("Tags", kDispatchPropertyGet);
}

CTextFrame CShape::TextFrame() const {
    return CallPropertyGetUnsafe<CTextFrame>("TextFrame");
}

// Same property as TextFrame(), for callers that must cope with shapes such as pictures or lines
// that carry no text.
std::optional<CTextFrame> CShape::TextFrameOptional() const {
    return InvokeHelper<CTextFrame>("TextFrame", kDispatchPropertyGet);
}

CTextFrame2 CShape::TextFrame2() const {
    return CallPropertyGetUnsafe<CTextFrame2>("TextFrame2");
}

}  // namespace tavit::native
