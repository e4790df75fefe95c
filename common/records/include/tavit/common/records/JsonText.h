// Reading a record from JSON text (UTF-8 bytes), with the failure of the text itself reported as the same
// DecodingError as a record that does not fit.
#pragma once

#include <cstddef>
#include <string_view>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common {

// The most members one object and the most elements one array of a text may hold. Every body the add-in
// and the app read holds far fewer: a page's tags and records and the service's answers have tens of
// members; the longest real arrays list the slides of a deck or the items of an answer, thousands at most.
inline constexpr std::size_t kJsonMaximumObjectMembers = 1'000;
inline constexpr std::size_t kJsonMaximumArrayElements = 100'000;

// The JSON value of the whole text, read in time that grows in proportion to its size; objects keep their
// members in the order of the text, a repeated key keeping its first place and its last value. Text that
// is not one JSON value, or not UTF-8, fails as corrupted data at the root, with the parser's reason in
// the description; so does nesting deeper than a free-form value may be (kJSONValueMaximumDepth), and an
// object or array longer than the bounds above, refused as soon as the member or element past the bound
// is read.
Json parseJsonText(std::string_view text);

template <class T>
T decodeJsonText(std::string_view text) {
    return decodeJson<T>(parseJsonText(text));
}

}  // namespace tavit::common
