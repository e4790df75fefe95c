// The check the stager and the installer run on a library before they accept it: the library must carry a
// valid signature by the deployment's signing anchor that names the maker's team. The update feed itself is
// unsigned, so this check is what keeps a downloaded library from running inside PowerPoint unverified.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/codesign/CodeSignature.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/crypto/Ed25519.h"

namespace tavit::addin::updates {

// "anchor apple generic and certificate leaf[subject.OU] = \"TEAMID\"".
std::string addinLibraryDesignatedRequirement(std::string_view teamIdentifier);

struct CodeSigningAnchor {
    platform::crypto::Ed25519PublicKey publicKey;
    std::string teamIdentifier;
};

// The anchor key and team identifier of this build's deployment values.
CodeSigningAnchor deploymentCodeSigningAnchor();

// Nothing when the library passes; else AddinUpdaterError::runtimeError with the message of
// invalidCodeSignatureError. Never retries, never tolerates a failing step.
UpdaterResult<void> validateAddinLibraryCodeSignature(const std::filesystem::path& libraryURL);
UpdaterResult<void> validateAddinLibraryCodeSignature(const std::filesystem::path& libraryURL,
                                                      const CodeSigningAnchor& anchor);

// "Add-in library at <path> has an invalid code signature: <status text>.", the status text being the
// code-signing service's message or "OSStatus <status>".
AddinUpdaterError invalidCodeSignatureError(const std::filesystem::path& libraryURL,
                                            platform::codesign::OSStatus status);

// What the stager and the installer hold as their check; the add-in core hands them
// validateAddinLibraryCodeSignature.
using CodeSignatureValidator = std::function<UpdaterResult<void>(const std::filesystem::path&)>;

// The variable that names a test deployment's signing anchor (an Ed25519 public key, 64 hex digits).
inline constexpr const char* kTestCodeSigningAnchorVariable = "TAVIT_CODESIGN_TEST_ANCHOR";

// The check of a process of `environment`: the deployment's anchor; outside production a library signed
// for the deployment's team by the test anchor that `testAnchorHex` names (packages a test deployment or
// the demo signed) passes too. Production never reads it. A malformed test anchor is no anchor.
CodeSignatureValidator codeSignatureValidatorFor(common::environment::Environment environment,
                                                 const std::optional<std::string>& testAnchorHex);

}  // namespace tavit::addin::updates
