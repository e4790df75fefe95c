/*
 * Wraps a slide's animation timeline and leads to its main sequence, where effects are added and
 * looked up.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CSequence;

class CTimeLine : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTimeLine)

    CSequence MainSequence() const;
};

}  // namespace tavit::native
