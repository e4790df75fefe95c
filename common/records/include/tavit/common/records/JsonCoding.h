// Reading and writing records as JSON with the system's rules, which differ from the JSON library's
// defaults: an absent optional leaves its key out and is never written as null, a null reads as absent,
// unknown members are ignored, integers are range-checked and a Boolean is never a number.
//
// A record T provides, in its own namespace (found by argument-dependent lookup):
//   T decodeValue(const Json&, const CodingPath&, DecodeAs<T>);
//   Json encodeValue(const T&);
// and builds them on KeyedDecodingContainer and KeyedEncodingContainer.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::common {

CodingPath appendingKey(const CodingPath& path, std::string_view key);
CodingPath appendingIndex(const CodingPath& path, std::size_t index);

[[noreturn]] void throwTypeMismatch(const Json& value, const CodingPath& path, std::string_view expected);
[[noreturn]] void throwValueNotFound(const CodingPath& path, std::string_view expected);

// The value of an integral JSON number (an integer text, or a number whose value is integral) when it fits;
// nothing for every other value, Booleans included.
std::optional<std::int64_t> integralValueAsInt64(const Json& value);
std::optional<std::uint64_t> integralValueAsUInt64(const Json& value);

// Single values.
std::string decodeValue(const Json& value, const CodingPath& path, DecodeAs<std::string>);
bool decodeValue(const Json& value, const CodingPath& path, DecodeAs<bool>);
double decodeValue(const Json& value, const CodingPath& path, DecodeAs<double>);

template <std::integral T>
requires(!std::same_as<T, bool>) T decodeValue(const Json& value, const CodingPath& path, DecodeAs<T>) {
    if (value.is_null())
        throwValueNotFound(path, "an integer");
    if (!value.is_number())
        throwTypeMismatch(value, path, "an integer");
    if constexpr (std::is_signed_v<T>) {
        if (auto integer = integralValueAsInt64(value); integer && std::in_range<T>(*integer))
            return static_cast<T>(*integer);
    } else {
        if (auto integer = integralValueAsUInt64(value); integer && std::in_range<T>(*integer))
            return static_cast<T>(*integer);
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        "Parsed JSON number <" + value.dump() + "> does not fit the integer type.");
}

template <class T>
std::vector<T> decodeValue(const Json& value, const CodingPath& path, DecodeAs<std::vector<T>>) {
    if (value.is_null())
        throwValueNotFound(path, "an array");
    if (!value.is_array())
        throwTypeMismatch(value, path, "an array");
    std::vector<T> elements;
    elements.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index)
        elements.push_back(decodeValue(value[index], appendingIndex(path, index), DecodeAs<T>{}));
    return elements;
}

// A JSON object whose members all read as T, by key.
template <class T, class Compare>
std::map<std::string, T, Compare> decodeValue(const Json& value, const CodingPath& path,
                                              DecodeAs<std::map<std::string, T, Compare>>) {
    if (value.is_null())
        throwValueNotFound(path, "an object");
    if (!value.is_object())
        throwTypeMismatch(value, path, "an object");
    std::map<std::string, T, Compare> members;
    for (const auto& [key, member] : value.items())
        members.insert_or_assign(key, decodeValue(member, appendingKey(path, key), DecodeAs<T>{}));
    return members;
}

// An enumeration read from its raw text; any other text is corrupted data.
template <class E, class FromRawValue>
E decodeRawValue(const Json& value, const CodingPath& path, std::string_view typeName,
                 FromRawValue fromRawValue) {
    const std::string text = decodeValue(value, path, DecodeAs<std::string>{});
    if (std::optional<E> result = fromRawValue(text))
        return *result;
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        "Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
}

inline Json encodeValue(const std::string& value) {
    return value;
}
inline Json encodeValue(bool value) {
    return value;
}
inline Json encodeValue(double value) {
    return value;
}
// A C string would otherwise become a Boolean.
Json encodeValue(const char*) = delete;

template <std::integral T>
requires(!std::same_as<T, bool>) Json encodeValue(T value) {
    return value;
}

template <class T>
Json encodeValue(const std::vector<T>& elements) {
    Json array = Json::array();
    for (const auto& element : elements)
        array.push_back(encodeValue(element));
    return array;
}

template <class T, class Compare>
Json encodeValue(const std::map<std::string, T, Compare>& members) {
    Json object = Json::object();
    for (const auto& [key, member] : members)
        object[key] = encodeValue(member);
    return object;
}

// The members of one JSON object, read by key.
class KeyedDecodingContainer {
  public:
    // Any value other than an object fails with a type mismatch at `path`.
    KeyedDecodingContainer(const Json& value, CodingPath path);

    const CodingPath& codingPath() const noexcept { return path_; }

    // The member under `key`, null included; nullptr when there is none.
    const Json* find(std::string_view key) const;

    // Present and not null, else keyNotFound or valueNotFound.
    template <class T>
    T decode(std::string_view key) const {
        const Json& member = require(key);
        return decodeValue(member, appendingKey(path_, key), DecodeAs<T>{});
    }

    // Missing and null read as absent.
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const Json* member = find(key);
        if (member == nullptr || member->is_null())
            return std::nullopt;
        return decodeValue(*member, appendingKey(path_, key), DecodeAs<T>{});
    }

  private:
    const Json& require(std::string_view key) const;

    const Json* object_;
    CodingPath path_;
};

// Builds one JSON object with its members in the order they are encoded.
class KeyedEncodingContainer {
  public:
    KeyedEncodingContainer() : object_(Json::object()) {}

    template <class T>
    void encode(std::string_view key, const T& value) {
        object_[std::string(key)] = encodeValue(value);
    }

    template <class T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value)
            encode(key, *value);
    }

    Json take() && { return std::move(object_); }

  private:
    Json object_;
};

template <class T>
T decodeJson(const Json& value) {
    return decodeValue(value, CodingPath{}, DecodeAs<T>{});
}

template <class T>
Json encodeJson(const T& value) {
    return encodeValue(value);
}

}  // namespace tavit::common
