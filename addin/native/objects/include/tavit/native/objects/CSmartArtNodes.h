/*
 * Wraps a collection of SmartArt nodes; callers loop from 1 to Count() and fetch each node with
 * Item().
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CSmartArtNode;

class CSmartArtNodes : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSmartArtNodes)

    std::int32_t Count() const { return GetLong("Count"); }
    std::optional<CSmartArtNode> Item(int index) const;
};

}  // namespace tavit::native
