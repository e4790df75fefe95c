// The user's feature flags as the service evaluates them. Decoding: every key is required, so a missing
// key or a value of another type fails the whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

// A flag's value: null, Boolean, text, integer or double; any other JSON value is refused with
// "Unsupported feature flag value type". Equal values are the same kind with equal payloads (an integer
// 1 is no double 1.0).
using FeatureFlagValue = std::variant<std::nullptr_t, bool, std::string, std::int64_t, double>;

// "true", "\"text\"" (nothing escaped), "3", "0.5" or "2.0" (shortest text that reads back, an integral
// double keeping ".0"), "null".
std::string description(const FeatureFlagValue& value);
// "FeatureFlagValue.int(3)", "FeatureFlagValue.null" ...
std::string debugDescription(const FeatureFlagValue& value);

struct FeatureFlagValueHash {
    std::size_t operator()(const FeatureFlagValue& value) const;
};

struct FeatureFlag {
    // Required, but may be null.
    FeatureFlagValue value;

    friend bool operator==(const FeatureFlag&, const FeatureFlag&) = default;
};

using FeatureFlagsMap = std::map<std::string, FeatureFlag>;

// The body of the service's answer to a feature-flags request.
struct FeatureFlagsEvalResponse {
    std::string experienceId;
    FeatureFlagsMap flags;
};

FeatureFlagValue decodeValue(const common::Json& value, const common::CodingPath& path,
                             common::DecodeAs<FeatureFlagValue>);
common::Json encodeValue(const FeatureFlagValue& value);
FeatureFlag decodeValue(const common::Json& value, const common::CodingPath& path,
                        common::DecodeAs<FeatureFlag>);
common::Json encodeValue(const FeatureFlag& flag);
FeatureFlagsEvalResponse decodeValue(const common::Json& value, const common::CodingPath& path,
                                     common::DecodeAs<FeatureFlagsEvalResponse>);

// A flag counts as on only when the map holds it with the Boolean value true.
bool isFeatureFlagOn(const FeatureFlagsMap* flags, const std::string& name);

}  // namespace tavit::addin::models
