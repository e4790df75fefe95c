#pragma once

#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"

namespace tavit::native {

// A Tags collection of a presentation, slide or shape.
class CTags : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTags)

    // Adds or replaces a tag; returns PowerPoint's result (VT_ERROR when it failed).
    [[nodiscard]] ComVariant Add(const std::string& name, const std::string& value) const;
    [[nodiscard]] ComVariant Delete(const std::string& name) const;
    // The tag's value; empty for a tag that does not exist or holds the empty text. Throws
    // std::runtime_error when PowerPoint answers anything but a text.
    std::optional<std::string> Item(const std::string& name) const;
    std::optional<std::string> Item(const std::u16string& name) const;
};

}  // namespace tavit::native
