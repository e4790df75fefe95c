// A free-form JSON value: custom data of telemetry events, update policies, and the slide contents kept
// as text for the native layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::common {

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    // Unique keys; the order of an object's members is not part of its value.
    using Object = std::map<std::string, JSONValue, std::less<>>;
    // The cases in declaration order: bool, int, double, string, array, object, null.
    using Storage = std::variant<bool, std::int64_t, double, std::string, Array, Object, std::nullptr_t>;

    // null
    JSONValue() : storage_(nullptr) {}

    static JSONValue boolean(bool value) { return JSONValue(std::in_place_index<0>, value); }
    static JSONValue integer(std::int64_t value) { return JSONValue(std::in_place_index<1>, value); }
    static JSONValue floating(double value) { return JSONValue(std::in_place_index<2>, value); }
    static JSONValue string(std::string value) { return JSONValue(std::in_place_index<3>, std::move(value)); }
    static JSONValue array(Array elements) { return JSONValue(std::in_place_index<4>, std::move(elements)); }
    static JSONValue object(Object members) { return JSONValue(std::in_place_index<5>, std::move(members)); }
    static JSONValue null() { return JSONValue(); }

    // Taken apart by matching on the case: std::visit or std::get_if over the storage.
    const Storage& storage() const noexcept { return storage_; }

    // Same case and equal payloads: IEEE equality for doubles (so 1 and 1.0 differ, NaN equals nothing),
    // canonical equivalence for texts and keys, object member order ignored, array order kept. Members
    // pair one to one; keys of one object that are canonically equivalent to each other (JSON text
    // allows them) pair only with the byte-identical key of the other object.
    friend bool operator==(const JSONValue& lhs, const JSONValue& rhs);

  private:
    // Built in place: no variant is made to be moved from.
    template <std::size_t Index, class Value>
    JSONValue(std::in_place_index_t<Index> index, Value&& value)
        : storage_(index, std::forward<Value>(value)) {}

    Storage storage_;
};

// Arrays and objects nested deeper than this inside one JSONValue are refused: the value is free-form
// input from pages, and every later step over it (comparing, writing, destroying) recurses per level.
inline constexpr std::size_t kJSONValueMaximumDepth = 512;

// Tries null, Boolean, signed 64-bit integer, double, string, array, object in this order: an integer
// text beyond the signed 64-bit range reads as a double, a Boolean never as a number. Nesting deeper than
// kJSONValueMaximumDepth fails as corrupted data at the path of the first array or object too deep.
JSONValue decodeValue(const Json& value, const CodingPath& path, DecodeAs<JSONValue>);

// The value itself, with no wrapper or tag; null is written, also as an object member.
Json encodeValue(const JSONValue& value);

// The member under `key` read as a JSONValue and written again as compact JSON text. A missing key fails;
// text that is not valid UTF-8 fails as corrupted data at that key.
std::string decodeJSONText(const KeyedDecodingContainer& container, std::string_view key);

}  // namespace tavit::common
