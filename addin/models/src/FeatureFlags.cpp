/*
 * Converts feature flags between JSON and a variant that holds null, a bool, a string, a 64-bit
 * integer or a double, and gives that variant text forms and a hash. Decoding goes from the
 * response to each entry of its flags object and on to that entry's value, extending the coding
 * path at each step so that an error can name the place it arose. A flag counts as on only when
 * its value is the boolean true.
 */
#include "tavit/addin/models/FeatureFlags.h"

#include <cmath>
#include <functional>

#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/text/DecimalNumber.h"

namespace tavit::addin::models {

using common::CodingPath;
using common::DecodeAs;
using common::DecodingError;
using common::Json;
using common::KeyedDecodingContainer;

// The JSON type alone picks the alternative: the string "true" stays a string and 1 stays a
// number. Arrays and objects throw typeMismatch.
FeatureFlagValue decodeValue(const Json& value, const CodingPath& path, DecodeAs<FeatureFlagValue>) {
    if (value.is_null())
        return nullptr;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) {
        if (const auto integer = common::integralValueAsInt64(value))
            return *integer;
        // A whole number that does not fit int64, such as an unsigned 9223372036854775808, is kept
        // as a double, which may round its low digits.
        return value.get<double>();
    }
    if (value.is_number_float())
        return value.get<double>();
    throw DecodingError(DecodingError::Kind::typeMismatch, path, "Unsupported feature flag value type");
}

std::string description(const FeatureFlagValue& value) {
    return std::visit(
        [](const auto& payload) -> std::string {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return "null";
            else if constexpr (std::is_same_v<T, bool>)
                return payload ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>)
                return "\"" + payload + "\"";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(payload);
            else
                return platform::text::shortest_decimal_text(payload);
        },
        value);
}

std::string debugDescription(const FeatureFlagValue& value) {
    // The order must match the alternatives of the variant, since index() picks the name. With
    // int64 at index 3, the value 7 prints as FeatureFlagValue.int(7).
    static constexpr const char* kCases[] = {"null", "bool", "string", "int", "double"};
    std::string text = "FeatureFlagValue.";
    text += kCases[value.index()];
    if (!std::holds_alternative<std::nullptr_t>(value)) {
        text.append("(").append(description(value)).append(")");
    }
    return text;
}

std::size_t FeatureFlagValueHash::operator()(const FeatureFlagValue& value) const {
    const std::size_t payload = std::visit(
        [](const auto& held) -> std::size_t {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return 0;
            else if constexpr (std::is_same_v<T, double>)
                // 0.0 and -0.0 are equal: they hash alike.
                return held == 0.0 ? 0 : std::hash<double>{}(held);
            else
                return std::hash<T>{}(held);
        },
        value);
    // Null and 0.0 both have the payload hash 0; adding the index keeps values of different types
    // from colliding just because their payloads hash alike.
    return payload * 31 + value.index();
}

Json encodeValue(const FeatureFlagValue& value) {
    return std::visit(
        [](const auto& payload) -> Json {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return Json(nullptr);
            else
                return Json(payload);
        },
        value);
}

// A null flag is written as an explicit null under "value", because the decoder below fails when
// that key is missing.
Json encodeValue(const FeatureFlag& flag) {
    Json object = Json::object();
    object["value"] = encodeValue(flag.value);
    return object;
}

FeatureFlag decodeValue(const Json& value, const CodingPath& path, DecodeAs<FeatureFlag>) {
    const KeyedDecodingContainer container(value, path);
    // A null value is a value here, so only a missing key fails.
    const Json* member = container.find("value");
    if (member == nullptr)
        throw DecodingError(DecodingError::Kind::keyNotFound, path,
                            "No value associated with key \"value\".");
    return FeatureFlag{
        decodeValue(*member, common::appendingKey(path, "value"), DecodeAs<FeatureFlagValue>{})};
}

FeatureFlagsEvalResponse decodeValue(const Json& value, const CodingPath& path,
                                     DecodeAs<FeatureFlagsEvalResponse>) {
    const KeyedDecodingContainer container(value, path);
    FeatureFlagsEvalResponse response;
    response.experienceId = container.decode<std::string>("experienceId");
    const Json* flags = container.find("flags");
    if (flags == nullptr)
        throw DecodingError(DecodingError::Kind::keyNotFound, path,
                            "No value associated with key \"flags\".");
    const CodingPath flagsPath = common::appendingKey(path, "flags");
    // The check must come before items(), which also walks an array and would turn its positions
    // into flags named "0", "1" and so on.
    if (!flags->is_object())
        common::throwTypeMismatch(*flags, flagsPath, "object");
    // An exception from a single flag is not caught here, so one bad entry fails the whole
    // response.
    for (const auto& [name, flag] : flags->items())
        response.flags.emplace(
            name, decodeValue(flag, common::appendingKey(flagsPath, name), DecodeAs<FeatureFlag>{}));
    return response;
}

// A null map, an unknown name and a value that is not a bool all give false, so a caller cannot
// tell them from a flag switched off.
bool isFeatureFlagOn(const FeatureFlagsMap* flags, const std::string& name) {
    if (flags == nullptr)
        return false;
    const auto found = flags->find(name);
    if (found == flags->end())
        return false;
    const bool* on = std::get_if<bool>(&found->second.value);
    return on != nullptr && *on;
}

}  // namespace tavit::addin::models
