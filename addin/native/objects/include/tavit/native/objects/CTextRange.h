#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CActionSettings;
class CFont;
class CParagraphFormat;

class CTextRange : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTextRange)

    std::optional<std::string> Text() const { return GetOptionalString("Text"); }
    void Text(const std::string& value) const;
    CFont Font() const;
    CParagraphFormat ParagraphFormat() const;
    CActionSettings ActionSettings() const;
    // The sub-range of `length` characters from `start` (1-based). Throws std::runtime_error when PowerPoint
    // gives no range.
    CTextRange Characters(int start, int length) const;
};

}  // namespace tavit::native
