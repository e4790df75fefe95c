/*
 * Decides whether a library file on disk carries a code signature that the expected team made
 * under a given Ed25519 key. An anchor pairs that key with a team identifier; the deployment's own
 * pair comes from the configuration constants. A check loads the file's static code, builds a
 * requirement from the team identifier and tests both against the key, and a failure at any step
 * becomes one runtime error that carries the platform's status. The validator built at the end
 * wraps this check in a callable and, outside production, may fall back to a second anchor for
 * tests.
 */
#include "tavit/addin/updates/AddinLibraryCodeSignature.h"

#include <algorithm>
#include <stdexcept>

#include "tavit/config/Deployment.h"
#include "tavit/crypto/Hex.h"

namespace tavit::addin::updates {

namespace codesign = platform::codesign;

// Both clauses must hold: the certificate chain leads to Apple's root, and the leaf certificate's
// organizational unit equals the team. For team ABCDE12345 the second clause reads certificate
// leaf[subject.OU] = "ABCDE12345".
std::string addinLibraryDesignatedRequirement(std::string_view teamIdentifier) {
    return "anchor apple generic and certificate leaf[subject.OU] = \"" + std::string(teamIdentifier) + "\"";
}

CodeSigningAnchor deploymentCodeSigningAnchor() {
    const std::optional<platform::crypto::Ed25519PublicKey> key =
        platform::crypto::ed25519_public_key_from_hex(config::kCodeSigningAnchorKey);
    // The build refuses a malformed key; this guards a header edited by hand.
    if (!key)
        throw std::logic_error("the deployment's code-signing anchor is not an Ed25519 public key");
    return CodeSigningAnchor{*key, std::string(config::kCodeSigningTeamIdentifier)};
}

UpdaterResult<void> validateAddinLibraryCodeSignature(const std::filesystem::path& libraryURL) {
    return validateAddinLibraryCodeSignature(libraryURL, deploymentCodeSigningAnchor());
}

UpdaterResult<void> validateAddinLibraryCodeSignature(const std::filesystem::path& libraryURL,
                                                      const CodeSigningAnchor& anchor) {
    std::optional<codesign::StaticCode> code;
    codesign::OSStatus status = codesign::create_static_code(libraryURL, code);
    // A success status without an object is refused too, so code has a value when it is
    // dereferenced below.
    if (status != codesign::kStatusSuccess || !code)
        return platform::fail(invalidCodeSignatureError(libraryURL, status));

    std::optional<codesign::Requirement> requirement;
    status =
        codesign::create_requirement(addinLibraryDesignatedRequirement(anchor.teamIdentifier), requirement);
    if (status != codesign::kStatusSuccess || !requirement)
        return platform::fail(invalidCodeSignatureError(libraryURL, status));

    status = codesign::check_validity(*code, *requirement, codesign::TrustAnchor{anchor.publicKey});
    if (status != codesign::kStatusSuccess)
        return platform::fail(invalidCodeSignatureError(libraryURL, status));
    return {};
}

CodeSignatureValidator codeSignatureValidatorFor(common::environment::Environment environment,
                                                 const std::optional<std::string>& testAnchorHex) {
    // Read while the validator is being built, so a malformed deployment key throws here and not
    // at the first library check.
    const CodeSigningAnchor deployment = deploymentCodeSigningAnchor();
    std::optional<CodeSigningAnchor> test;
    // In production a supplied test anchor is ignored.
    if (environment != common::environment::Environment::production && testAnchorHex) {
        const std::optional<std::string> key = platform::crypto::from_hex(*testAnchorHex);
        // Text that is not hex, or that decodes to another length than the 32 bytes of an Ed25519
        // key, leaves test empty without an error. The length has to match because the transform
        // below writes into a fixed-size array without a bound of its own.
        if (key && key->size() == deployment.publicKey.size()) {
            test = CodeSigningAnchor{{}, deployment.teamIdentifier};
            std::transform(key->begin(), key->end(), test->publicKey.begin(),
                           [](char byte) { return static_cast<std::uint8_t>(byte); });
        }
    }
    // Both anchors are captured by value, since the validator outlives this function's locals.
    return [deployment, test](const std::filesystem::path& library) {
        UpdaterResult<void> checked = validateAddinLibraryCodeSignature(library, deployment);
        // With a test anchor present, the second check's result replaces the first one's, error
        // included.
        if (checked || !test)
            return checked;
        return validateAddinLibraryCodeSignature(library, *test);
    };
}

AddinUpdaterError invalidCodeSignatureError(const std::filesystem::path& libraryURL,
                                            codesign::OSStatus status) {
    const std::string statusText =
        codesign::status_message(status).value_or("OSStatus " + std::to_string(status));
    return AddinUpdaterError::runtimeError("Add-in library at " + libraryURL.string() +
                                           " has an invalid code signature: " + statusText + ".");
}

}  // namespace tavit::addin::updates
