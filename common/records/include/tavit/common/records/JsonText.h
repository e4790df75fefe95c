// Reading a record from JSON text (UTF-8 bytes), with the failure of the text itself reported as the same
// DecodingError as a record that does not fit.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common {

// The most members one object and the most elements one array of a text may hold, and the most values (each
// member's and element's, and the root's) of the whole text. Every body the add-in and the app read holds far
// fewer: a page's tags and records and the service's answers have tens of members; the longest real arrays
// list the slides of a deck or the items of an answer, thousands at most, and the largest bodies (a deck's
// slide updates with their timelines, an event's polls) tens of thousands of values. A value costs tens of
// nanoseconds and bytes to build, an object or a text an allocation more: the bound on values is what keeps
// the costliest body a page may post (8 MiB) to about a tenth of a second and 20 MB.
inline constexpr std::size_t kJsonMaximumObjectMembers = 1'000;
inline constexpr std::size_t kJsonMaximumArrayElements = 100'000;
inline constexpr std::size_t kJsonMaximumValues = std::size_t{1} << 18;

struct JsonTextBounds {
    std::size_t objectMembers = kJsonMaximumObjectMembers;
    std::size_t arrayElements = kJsonMaximumArrayElements;
    std::size_t values = kJsonMaximumValues;
};

// The JSON value of the whole text, read in time that grows in proportion to its size; objects keep their
// members in the order of the text, a repeated key keeping its first place and its last value. Text that
// is not one JSON value, or not UTF-8, fails as corrupted data at the root, with the parser's reason in
// the description; so does nesting deeper than a free-form value may be (kJSONValueMaximumDepth), and a
// text past one of the bounds, refused as soon as the member, element or value past the bound is read.
// Every reader of the system's bodies keeps the bounds above; wider ones are for measuring the reader.
Json parseJsonText(std::string_view text, const JsonTextBounds& bounds = {});
// The same, for a reader to which any failure of the text means one thing: none when parseJsonText fails.
std::optional<Json> readJsonText(std::string_view text);

template <class T>
T decodeJsonText(std::string_view text) {
    return decodeJson<T>(parseJsonText(text));
}

}  // namespace tavit::common
