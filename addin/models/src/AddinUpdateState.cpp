/*
 * Turns the add-in's update state into a JSON object. The pending update goes through
 * encodeIfPresent, while the two flags and the update policies are encoded unconditionally.
 */
#include "tavit/addin/models/AddinUpdateState.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

common::Json encodeValue(const AddinUpdateState& state) {
    common::KeyedEncodingContainer container;
    container.encode("isAdminRequired", state.isAdminRequired);
    container.encodeIfPresent("pendingUpdate", state.pendingUpdate);
    container.encode("isUpdatesCheckerEnabled", state.isUpdatesCheckerEnabled);
    container.encode("updatePolicies", state.updatePolicies);
    return std::move(container).take();
}

}  // namespace tavit::addin::models
