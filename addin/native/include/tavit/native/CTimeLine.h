/*
 * Leads from a timeline to its main sequence; callers of MainSequence() need the full CSequence
 * type.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/ComWrapper.h"
#include "tavit/native/PowerPointEnums.h"

namespace tavit::native {

class CSequence;

class CTimeLine : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTimeLine)

    CSequence MainSequence() const;
};

}  // namespace tavit::native
