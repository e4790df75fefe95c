#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CCommandBars : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CCommandBars)

    static constexpr const char* MsoSlideShowFromCurrent = "SlideShowFromCurrent";
    // PowerPoint does not report whether it ran the command: this always returns S_OK.
    HRESULT ExecuteMso(const std::string& controlId) const;
};

}  // namespace tavit::native
