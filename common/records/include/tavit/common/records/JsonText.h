// Reading a record from JSON text (UTF-8 bytes), with the failure of the text itself reported as the same
// DecodingError as a record that does not fit.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common {

// The most elements one array of a text may hold, and the most values (each member's and element's, and the
// root's) of the whole text. A value costs tens of nanoseconds and bytes to build, an object or a text an
// allocation more: the bound on values is what keeps the costliest text the system reads (a page's body of
// 8 MiB) to a fraction of a second and some tens of MB, off the main loop. It fits the largest bodies with
// room: a deck of 10,000 slides sends its slide updates with four-step timelines in about 330,000 values, one
// of 4,000 slides with ten-step timelines in about 280,000 (6.3 MB), a hundred thousand records of three
// members take 400,000. The longest real arrays list the slides of a deck or the items of an answer,
// thousands at most. An object's members are not bounded by count: an answer keyed by name (a user's
// feature flags) has as many as the service sends, and what reads a page's object bounds it where it uses
// it (the tags of one call).
inline constexpr std::size_t kJsonMaximumArrayElements = 100'000;
inline constexpr std::size_t kJsonMaximumValues = std::size_t{1} << 20;

// The longest number a text may hold, in characters. What the system's writers make is some twenty
// characters at most (a double's shortest form); a longer token is refused before it is read.
inline constexpr std::size_t kJsonLongestNumber = 1'024;

struct JsonTextBounds {
    std::size_t arrayElements = kJsonMaximumArrayElements;
    std::size_t values = kJsonMaximumValues;
};

// The JSON value of the whole text, read in time that grows in proportion to its size; objects keep their
// members in the order of the text, a repeated key keeping its first place and its last value. Text that
// is not one JSON value, or not UTF-8, fails as corrupted data at the root, with the parser's reason in
// the description; so does nesting deeper than a free-form value may be (kJSONValueMaximumDepth), and a
// text past one of the bounds, refused as soon as the element or value past the bound is read, and a
// number longer than kJsonLongestNumber. A fault inside a string or a number is told with a few bytes of it,
// found in time that grows with the text's size as reading it does.
// Every reader of the system's bodies keeps the bounds above; wider ones are for measuring the reader.
Json parseJsonText(std::string_view text, const JsonTextBounds& bounds = {});
// The same, for a reader to which any failure of the text means one thing: none when parseJsonText fails.
std::optional<Json> readJsonText(std::string_view text);

template <class T>
T decodeJsonText(std::string_view text) {
    return decodeJson<T>(parseJsonText(text));
}

}  // namespace tavit::common
