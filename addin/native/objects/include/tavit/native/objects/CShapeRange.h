/*
 * Typed wrapper over a PowerPoint shape range that exposes just its fill, delivered as a
 * CFillFormat for further calls.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

// A forward declaration is enough to declare Fill(); code that calls it needs the full CFillFormat
// header.
class CFillFormat;

class CShapeRange : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CShapeRange)

    CFillFormat Fill() const;
};

}  // namespace tavit::native
