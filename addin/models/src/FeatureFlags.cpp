#include "tavit/addin/core/AddinRecords.h"

#include "tavit/common/records/DecodingError.h"

namespace tavit::addin::core {

using common::CodingPath;
using common::DecodeAs;
using common::DecodingError;
using common::Json;
using common::KeyedDecodingContainer;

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
        return value.get<double>();
    }
    if (value.is_number_float())
        return value.get<double>();
    throw DecodingError(DecodingError::Kind::typeMismatch, path, "Unsupported feature flag value type");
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
    if (!flags->is_object())
        common::throwTypeMismatch(*flags, flagsPath, "object");
    for (const auto& [name, flag] : flags->items())
        response.flags.emplace(
            name, decodeValue(flag, common::appendingKey(flagsPath, name), DecodeAs<FeatureFlag>{}));
    return response;
}

bool isFeatureFlagOn(const FeatureFlagsMap* flags, const std::string& name) {
    if (flags == nullptr)
        return false;
    const auto found = flags->find(name);
    if (found == flags->end())
        return false;
    const bool* on = std::get_if<bool>(&found->second.value);
    return on != nullptr && *on;
}

}  // namespace tavit::addin::core
