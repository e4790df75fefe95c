#include "tavit/native/slides/CHexColor.h"

#include <cstdlib>

namespace tavit::native {
namespace {

// One two-byte pair read by the C library's rule (white space, sign and 0x prefix allowed), which is
// how colour texts have always been read; no digit at all gives no value.
std::optional<std::int32_t> ReadPair(const std::string& text, std::size_t position) {
    const char pair[3] = {text[position], text[position + 1], '\0'};
    char* end = nullptr;
    const long value = std::strtol(pair, &end, 16);
    if (end == pair)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> CHexColor::ToOleColor() const {
    if (text_.size() != 7 || text_[0] != '#')
        return std::nullopt;
    const std::optional<std::int32_t> red = ReadPair(text_, 1);
    const std::optional<std::int32_t> green = ReadPair(text_, 3);
    const std::optional<std::int32_t> blue = ReadPair(text_, 5);
    if (!red || !green || !blue)
        return std::nullopt;
    return *red | (*green << 8) | (*blue << 16);
}

}  // namespace tavit::native
