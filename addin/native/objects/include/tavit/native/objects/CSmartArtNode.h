/*
 * Wraps one node of a SmartArt graphic, giving access to the shapes that draw it and to its text
 * frame.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CShapes;
class CTextFrame2;

class CSmartArtNode : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSmartArtNode)

    std::optional<CShapes> Shapes() const;
    std::optional<CTextFrame2> TextFrame2() const;
};

}  // namespace tavit::native
