// Text in a named character encoding, decoded to UTF-8 by ICU's converters: any encoding ICU knows, by any of
// its names and aliases, compared as ICU compares them (case, '-' and '_' aside: "utf8", "latin1", "ASCII").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/result/Result.h"

namespace tavit::platform::text {

// ICU's own name of the encoding (`charset_name("latin1")` is "ISO-8859-1", "utf8" is "UTF-8"); nothing
// when ICU knows no encoding by that name.
std::optional<std::string> charset_name(std::string_view name);

enum class CharsetError {
    // No encoding goes by the name.
    unknown,
    // The bytes hold a sequence the encoding does not map, or end inside one.
    undecodable,
    // The UTF-8 would be longer than the bound.
    too_long,
};

// The bytes, written in the encoding `name`, as UTF-8 of at most `most_bytes`; decoded in pieces, so that
// the memory taken besides the result stays small whatever the encoding, and stopped as soon as the result
// passes the bound.
platform::Result<std::string, CharsetError> decode_charset(std::string_view bytes, std::string_view name,
                                                           std::size_t most_bytes);

}  // namespace tavit::platform::text
