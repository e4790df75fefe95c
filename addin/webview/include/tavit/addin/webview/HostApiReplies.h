// The records the host API writes back to a page as JSON text (written only; absent keys left out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::webview {

// Where the wall's slide show stands.
struct PresentationPosition {
    std::string slideId;
    std::optional<std::int64_t> timelineIndex;
};

// What a page shows so that the user can authorise this device.
struct StartDeviceAuthorizationResponse {
    std::string userCode;
    std::int64_t expiresIn = 0;
    // Absolute address of the verification page with the user code already in it.
    std::string verificationUriComplete;
};

common::Json encodeValue(const PresentationPosition& position);
common::Json encodeValue(const StartDeviceAuthorizationResponse& response);

}  // namespace tavit::addin::webview
