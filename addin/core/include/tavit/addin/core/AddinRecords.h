// Records other parts of the add-in decode from JSON: the user's feature flags as the service evaluates
// them (the service event a presentation belongs to is addin/models' PresentationTavitData). Decoding only;
// every key is required, so a missing key or a value of another type fails the whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::core {

// A flag's value: Boolean, text, integer, double or null; any other JSON value is refused with
// "Unsupported feature flag value type".
using FeatureFlagValue = std::variant<std::nullptr_t, bool, std::string, std::int64_t, double>;

struct FeatureFlag {
    // Required, but may be null.
    FeatureFlagValue value;
};

using FeatureFlagsMap = std::map<std::string, FeatureFlag>;

// The body of the service's answer to a feature-flags request.
struct FeatureFlagsEvalResponse {
    std::string experienceId;
    FeatureFlagsMap flags;
};

FeatureFlagValue decodeValue(const common::Json& value, const common::CodingPath& path,
                             common::DecodeAs<FeatureFlagValue>);
FeatureFlag decodeValue(const common::Json& value, const common::CodingPath& path,
                        common::DecodeAs<FeatureFlag>);
FeatureFlagsEvalResponse decodeValue(const common::Json& value, const common::CodingPath& path,
                                     common::DecodeAs<FeatureFlagsEvalResponse>);

// A flag counts as on only when the map holds it with the Boolean value true.
bool isFeatureFlagOn(const FeatureFlagsMap* flags, const std::string& name);

}  // namespace tavit::addin::core
