// Property lists, XML or binary, as plain values: the one reader of the format.
//
// XML property lists are read by the XML layer (platform/xml), which never loads a DTD, never substitutes
// an entity and keeps the parser's limits on depth and text size; a value that refers to an entity is not
// read as text, it makes the document unreadable. Binary property lists ("bplist00") are read by libplist.
// Dictionaries keep their entries in the order the document gives them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavit::platform::plist {

struct Value;
// A dictionary's entries in document order. An entry is a plain struct, not a std::pair: a pair of an
// incomplete Value cannot be named inside Value itself with every standard library.
struct DictionaryEntry;
using Array = std::vector<Value>;
using Dictionary = std::vector<DictionaryEntry>;

// Bytes of a <data> element.
struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
};

// Seconds since 2001-01-01 00:00:00 UTC, the format's epoch.
struct Date {
    double seconds = 0;
    bool operator==(const Date&) const = default;
};

struct Value {
    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> content;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&content);
    }
    bool operator==(const Value&) const = default;
};

struct DictionaryEntry {
    std::string first;
    Value second;
    bool operator==(const DictionaryEntry&) const = default;
};

// The value under the first entry named `key`; null when there is none.
const Value* find(const Dictionary& dictionary, std::string_view key);

class ParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws ParseError when the bytes are not a property list.
Value parse(std::string_view bytes);

}  // namespace tavit::platform::plist
