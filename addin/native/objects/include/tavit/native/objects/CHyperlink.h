/*
 * Sets the address a hyperlink points to; the wrapper can write the address but not read it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CHyperlink : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CHyperlink)

    void Address(const std::string& value) const;
};

}  // namespace tavit::native
