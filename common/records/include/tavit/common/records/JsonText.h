// Reading a record from JSON text (UTF-8 bytes), with the failure of the text itself reported as the same
// DecodingError as a record that does not fit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common {

// The most elements one array of a text may hold, the most members one object may hold, and the most values
// (each member's and element's, and the root's) of the whole text. A value costs tens of nanoseconds and
// bytes to build, an object or a text an allocation more: the bound on values is what keeps the costliest
// text the system reads (a page's body of 8 MiB) to a fraction of a second and some tens of MB, off the main
// loop. It fits the largest bodies with room: a deck of 10,000 slides sends its slide updates with four-step
// timelines in about 330,000 values, one of 4,000 slides with ten-step timelines in about 280,000 (6.3 MB),
// a hundred thousand records of three members take 400,000. The longest real arrays list the slides of a
// deck or the items of an answer, thousands at most; the longest real objects are keyed by name (a user's
// feature flags, some thousands), and their bound leaves them the same room as the arrays'. What reads a
// page's lists bounds each by what its call may carry, while reading (JsonListBound).
inline constexpr std::size_t kJsonMaximumArrayElements = 100'000;
inline constexpr std::size_t kJsonMaximumObjectMembers = 131'072;
inline constexpr std::size_t kJsonMaximumValues = std::size_t{1} << 20;

// The longest number a text may hold, in characters. What the system's writers make is some twenty
// characters at most (a double's shortest form); a longer token is refused before it is read.
inline constexpr std::size_t kJsonLongestNumber = 1'024;

// A bound on the lists at one place of a text: the array (its elements) or the object (its members) reached
// from the root through `place`, member names and "*" for any element of an array ({} is the root,
// {"updates", "*", "timeline"} the timeline of every update). A list past `maximum` is refused at its first
// element or member past it, before anything of that element is read, with the text "Refused a list of
// more than <maximum> <what>, the most one call may carry." With `together`, the lists at the place are
// counted together (the steps of every update's timeline), and the text refuses as many <what> in all.
struct JsonListBound {
    std::vector<std::string> place;
    std::size_t maximum = 0;
    std::string what;
    bool together = false;
};

struct JsonTextBounds {
    std::size_t arrayElements = kJsonMaximumArrayElements;
    std::size_t objectMembers = kJsonMaximumObjectMembers;
    std::size_t values = kJsonMaximumValues;
    std::vector<JsonListBound> lists = {};
    // When set, the reader adds its steps to it: one per byte of the text it checks, one per value and per
    // member it builds, one per look at a slot of an object's key index and one per key moved when that
    // index grows. For measuring the reader's cost in work rather than time.
    std::size_t* steps = nullptr;
};

// The JSON value of the whole text, read in time and memory that grow in proportion to its size: each byte
// is looked at a bounded number of times, and each member of an object is found among the members before it
// in a bounded number of steps on average however long the object is (an index of its keys, grown by
// doubling). Objects keep their members in the order of the text, a repeated key keeping its first place and
// its last value.
//
// The text is checked whole first, in one pass that builds nothing: text that is not one JSON value, or not
// UTF-8, fails as corrupted data at the root with a reason that names the byte where the fault lies and
// quotes a few bytes from there (never a copy of a long token or of the blanks before it); so does nesting
// deeper than a free-form value may be (kJSONValueMaximumDepth) and a number longer than kJsonLongestNumber.
// The value is then built, and a text past one of the bounds is refused as soon as the element, member or
// value past the bound is read, having built no more than what came before it.
// Every reader of the system's bodies keeps the bounds above; wider ones are for measuring the reader.
Json parseJsonText(std::string_view text, const JsonTextBounds& bounds = {});
// The same, for a reader to which any failure of the text means one thing: none when parseJsonText fails.
std::optional<Json> readJsonText(std::string_view text);

template <class T>
T decodeJsonText(std::string_view text) {
    return decodeJson<T>(parseJsonText(text));
}

}  // namespace tavit::common
