#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CEffect;
class CShape;

class CSequence : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSequence)

    std::int32_t Count() const { return GetLong("Count"); }
    std::optional<CEffect> Item(int index) const;
    // Adds an effect with PowerPoint's defaults for Level, trigger and Index.
    std::optional<CEffect> AddEffect(const CShape& shape, MsoAnimEffect effectId) const;
};

}  // namespace tavit::native
