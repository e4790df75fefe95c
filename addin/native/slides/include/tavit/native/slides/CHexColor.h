// A colour text "#RRGGBB" and the OLE colour (0x00BBGGRR) PowerPoint takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavit::native {

class CHexColor {
  public:
    explicit CHexColor(std::string text) : text_(std::move(text)) {}

    // No value when the text is not a colour text.
    std::optional<std::int32_t> ToOleColor() const;

  private:
    std::string text_;
};

}  // namespace tavit::native
