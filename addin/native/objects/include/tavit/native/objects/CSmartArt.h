/*
 * Wraps the SmartArt graphic of a shape and leads from it to the collection of its nodes.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CSmartArtNodes;

class CSmartArt : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSmartArt)

    std::optional<CSmartArtNodes> AllNodes() const;
};

}  // namespace tavit::native
