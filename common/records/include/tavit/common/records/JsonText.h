// Reading a record from JSON text (UTF-8 bytes), with the failure of the text itself reported as the same
// DecodingError as a record that does not fit.
#pragma once

#include <string_view>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common {

// The JSON value of the whole text. Text that is not one JSON value, or not UTF-8, fails as corrupted
// data at the root, with the parser's reason in the description; so does nesting deeper than a free-form
// value may be (kJSONValueMaximumDepth).
Json parseJsonText(std::string_view text);

template <class T>
T decodeJsonText(std::string_view text) {
    return decodeJson<T>(parseJsonText(text));
}

}  // namespace tavit::common
