// The records of the user's feature flags, as the add-in core reads them (they live in addin/models).
#pragma once

#include "tavit/addin/models/FeatureFlags.h"

namespace tavit::addin::core {

using models::decodeValue;
using models::FeatureFlag;
using models::FeatureFlagsEvalResponse;
using models::FeatureFlagsMap;
using models::FeatureFlagValue;
using models::isFeatureFlagOn;

}  // namespace tavit::addin::core
