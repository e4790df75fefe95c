/*
 * Reads strings, Booleans, numbers and object members from parsed JSON, and throws a DecodingError
 * carrying the coding path when a value does not fit. The readers test for null before the type,
 * so a null is reported as a missing value and not as a mismatch. The two integer conversions
 * return nothing instead of throwing, which leaves the choice of error or fallback to their
 * caller.
 */
#include "tavit/common/records/JsonCoding.h"

#include <limits>

namespace tavit::common {

// Extends a copy, so the caller can go on using its own path for sibling members.
CodingPath appendingKey(const CodingPath& path, std::string_view key) {
    CodingPath result = path;
    result.emplace_back(key);
    return result;
}

// Index 3 becomes the component "[3]"; the leading bracket is what makes describeCodingPath join
// it without a dot.
CodingPath appendingIndex(const CodingPath& path, std::size_t index) {
    CodingPath result = path;
    // Built step by step: "[" + std::string&& trips a false -Wrestrict of gcc 12 at -O3.
    std::string element(1, '[');
    element += std::to_string(index);
    element += ']';
    result.push_back(std::move(element));
    return result;
}

namespace {

std::string_view typeDescription(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a Boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        // Reached by the library's binary and discarded values, which JSON text cannot express.
        default:
            return "a value of no JSON type";
    }
}

// 2^63 as a double: the first double beyond the signed 64-bit range.
constexpr double kTwoToThe63 = 9223372036854775808.0;

bool isIntegral(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

}  // namespace

void throwTypeMismatch(const Json& value, const CodingPath& path, std::string_view expected) {
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        "Expected to decode " + std::string(expected) + " but found " +
                            std::string(typeDescription(value)) + " instead.");
}

void throwValueNotFound(const CodingPath& path, std::string_view expected) {
    throw DecodingError(DecodingError::Kind::valueNotFound, path,
                        "Expected " + std::string(expected) + " but found null instead.");
}

// Accepts any number whose value is exactly a signed 64-bit integer, however it was written: 5 and
// 5.0 both give 5, while 5.5 gives nothing.
std::optional<std::int64_t> integralValueAsInt64(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto unsignedValue = value.get<std::uint64_t>();
            if (std::in_range<std::int64_t>(unsignedValue))
                return static_cast<std::int64_t>(unsignedValue);
            return std::nullopt;
        }
        case Json::value_t::number_float: {
            const auto number = value.get<double>();
            // The bounds differ because -2^63 fits and 2^63 does not. 9223372036854775807.0 rounds
            // to 2^63 as a double and is refused; casting it would be undefined behaviour.
            if (isIntegral(number) && number >= -kTwoToThe63 && number < kTwoToThe63)
                return static_cast<std::int64_t>(number);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> integralValueAsUInt64(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer: {
            const auto signedValue = value.get<std::int64_t>();
            if (signedValue >= 0)
                return static_cast<std::uint64_t>(signedValue);
            return std::nullopt;
        }
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case Json::value_t::number_float: {
            const auto number = value.get<double>();
            // Doubling 2^63 gives exactly 2^64, the first value out of range. Negative zero passes
            // the comparison and becomes 0.
            if (isIntegral(number) && number >= 0 && number < 2 * kTwoToThe63)
                return static_cast<std::uint64_t>(number);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::string decodeValue(const Json& value, const CodingPath& path, DecodeAs<std::string>) {
    if (value.is_null())
        throwValueNotFound(path, "a string");
    if (!value.is_string())
        throwTypeMismatch(value, path, "a string");
    return value.get<std::string>();
}

bool decodeValue(const Json& value, const CodingPath& path, DecodeAs<bool>) {
    if (value.is_null())
        throwValueNotFound(path, "a Boolean");
    if (!value.is_boolean())
        throwTypeMismatch(value, path, "a Boolean");
    return value.get<bool>();
}

// Integers are accepted too; beyond 2^53 in magnitude they may be rounded to the nearest double.
double decodeValue(const Json& value, const CodingPath& path, DecodeAs<double>) {
    if (value.is_null())
        throwValueNotFound(path, "a number");
    if (!value.is_number())
        throwTypeMismatch(value, path, "a number");
    return value.get<double>();
}

// Keeps a pointer to the value, not a copy, so the value must outlive the container. The checks
// use path_ because the parameter has already been moved from.
KeyedDecodingContainer::KeyedDecodingContainer(const Json& value, CodingPath path)
    : object_(&value), path_(std::move(path)) {
    if (value.is_null())
        throwValueNotFound(path_, "an object");
    if (!value.is_object())
        throwTypeMismatch(value, path_, "an object");
}

// A null pointer means the key is absent; a member holding JSON null is still returned, so callers
// can tell the two apart.
const Json* KeyedDecodingContainer::find(std::string_view key) const {
    const auto member = object_->find(std::string(key));
    return member == object_->end() ? nullptr : &*member;
}

// An absent key is reported at the object's own path, a null member at the path extended by its
// key.
const Json& KeyedDecodingContainer::require(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr)
        throw DecodingError(DecodingError::Kind::keyNotFound, path_,
                            "No value associated with key \"" + std::string(key) + "\".");
    if (member->is_null())
        throwValueNotFound(appendingKey(path_, key), "a value");
    return *member;
}

}  // namespace tavit::common
