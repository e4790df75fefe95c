// The add-in's update state as the web pages read it (written only).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct AddinUpdateState {
    bool isAdminRequired = false;
    // The version of a staged update, when there is one.
    std::optional<std::string> pendingUpdate;
    bool isUpdatesCheckerEnabled = false;
    std::map<std::string, common::JSONValue> updatePolicies;
};

common::Json encodeValue(const AddinUpdateState& state);

}  // namespace tavit::addin::models
