/*
 * Checks that an add-in library passes only with an intact signature by the expected key for the
 * expected team, and that a refusal names its cause. The fixture gives a test its own folder, a
 * small fake library and a fresh key pair. Tests sign files with that key, damage or re-sign
 * copies, and compare the text from failure() with the one expected() builds from a status.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestFiles.h"
#include "tavit/addin/updates/AddinLibraryCodeSignature.h"

namespace tavit::addin::updates {
namespace {

using testing::readFile;
using testing::writeFile;

namespace fs = std::filesystem;
namespace codesign = platform::codesign;
namespace crypto = platform::crypto;

class AddinLibraryCodeSignatureTest : public ::testing::Test {
  protected:
    AddinLibraryCodeSignatureTest() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "tavit-updates-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        library_ = folder_ / "libTavitAddin.dylib";
        // The literal is split because a hex escape takes in the hex digits after it: in one
        // piece, the E of ELF would join the escape. The content is 4 + 2000 = 2004 bytes long,
        // which the unsigned case below relies on.
        std::string content =
            "\x7f"
            "ELF";
        content.append(2000, '\x90');
        writeFile(library_, content);
    }
    ~AddinLibraryCodeSignatureTest() override {
        // The overload with an error code keeps a failed clean-up from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The failure message for `path`, or nothing when the library passes.
    std::optional<std::string> failure(const fs::path& path, const CodeSigningAnchor& anchor) {
        const UpdaterResult<void> checked = validateAddinLibraryCodeSignature(path, anchor);
        if (checked)
            return std::nullopt;
        EXPECT_EQ(checked.error().errorCase(), AddinUpdaterError::Case::runtimeError);
        return checked.error().errorDescription();
    }

    static std::string expected(const fs::path& path, codesign::OSStatus status) {
        return "Add-in library at " + path.string() +
               " has an invalid code signature: " + codesign::status_message(status).value() + ".";
    }

    fs::path folder_;
    fs::path library_;
    crypto::Ed25519KeyPair key_ = crypto::generate_ed25519_key_pair();
    // Reads key_, so it must stay declared after it: members are initialised in declaration order.
    CodeSigningAnchor ours_{key_.public_key, "OURTEAM123"};
};

TEST_F(AddinLibraryCodeSignatureTest, OnlyALibrarySignedForOurTeamPasses) {
    codesign::sign_code(library_, key_.secret_key, "OURTEAM123");
    EXPECT_EQ(failure(library_, ours_), std::nullopt);
    const std::string signedBytes = readFile(library_);

    const fs::path other = folder_ / "other.dylib";
    writeFile(other, signedBytes);
    // First the right key with another team, then another key with the right team: each half of
    // the anchor must be able to refuse a library by itself.
    codesign::sign_code(other, key_.secret_key, "THEIRTEAM1");
    EXPECT_EQ(failure(other, ours_), expected(other, codesign::kStatusRequirementFailed));
    codesign::sign_code(other, crypto::generate_ed25519_key_pair().secret_key, "OURTEAM123");
    EXPECT_EQ(failure(other, ours_), expected(other, codesign::kStatusRequirementFailed));

    const fs::path unsignedLibrary = folder_ / "unsigned.dylib";
    // The first 2004 bytes are the content from before signing, so the whole signature is cut off.
    writeFile(unsignedLibrary, signedBytes.substr(0, 2004));
    EXPECT_EQ(failure(unsignedLibrary, ours_), expected(unsignedLibrary, codesign::kStatusUnsigned));

    const fs::path flipped = folder_ / "flipped.dylib";
    std::string bytes = signedBytes;
    // Offset 1000 lies within the 2004 content bytes. The flip turns 0x90 into 0xB0 and leaves the
    // signature itself whole.
    bytes[1000] ^= 0x20;
    writeFile(flipped, bytes);
    EXPECT_EQ(failure(flipped, ours_), expected(flipped, codesign::kStatusSignatureFailed));

    // The signature loses its last byte; the block's length and end mark are kept as they were.
    const fs::path truncated = folder_ / "truncated.dylib";
    bytes = signedBytes;
    // Twelve bytes, the length and the end mark, follow index size - 13, so that index is the
    // signature's last byte.
    bytes.erase(bytes.size() - 13, 1);
    writeFile(truncated, bytes);
    EXPECT_EQ(failure(truncated, ours_), expected(truncated, codesign::kStatusSignatureMalformed));
    // The file cut short inside its signature.
    writeFile(truncated, std::string_view(signedBytes).substr(0, signedBytes.size() - 40));
    // Without its end mark the block is no longer recognised, hence unsigned rather than
    // malformed.
    EXPECT_EQ(failure(truncated, ours_), expected(truncated, codesign::kStatusUnsigned));

    const fs::path missing = folder_ / "missing.dylib";
    EXPECT_EQ(failure(missing, ours_), expected(missing, codesign::kStatusStaticCodeNotFound));
}

TEST_F(AddinLibraryCodeSignatureTest, ATeamOutsideTheRequirementLanguageFailsItsCompilation) {
    codesign::sign_code(library_, key_.secret_key, "OURTEAM123");
    EXPECT_EQ(failure(library_, {key_.public_key, "ourteam123"}),
              expected(library_, codesign::kStatusRequirementInvalid));
    // The team is placed between quotes in the requirement, so this quote would close the string
    // and add an alternative clause.
    EXPECT_EQ(failure(library_, {key_.public_key, "OURTEAM123\" or anchor trusted"}),
              expected(library_, codesign::kStatusRequirementInvalid));
}

TEST_F(AddinLibraryCodeSignatureTest, TheDeploymentsAnchorRejectsALibraryItDidNotSign) {
    const CodeSigningAnchor deployment = deploymentCodeSigningAnchor();
    EXPECT_TRUE(codesign::is_valid_team_identifier(deployment.teamIdentifier));
    // Signing with the deployment's own team identifier leaves the key as the one difference.
    codesign::sign_code(library_, key_.secret_key, deployment.teamIdentifier);
    try {
        validateAddinLibraryCodeSignature(library_).value();
        FAIL() << "a library signed by a key of the test passed the deployment's check";
    } catch (const AddinUpdaterError& error) {
        EXPECT_EQ(error.errorDescription(), expected(library_, codesign::kStatusRequirementFailed));
        EXPECT_EQ(rawValue(error.telemetryFailure().stage), "installation_verification");
    }
}

TEST(InvalidCodeSignatureError, FallsBackToTheStatusNumber) {
    EXPECT_EQ(invalidCodeSignatureError("/tmp/lib.dylib", -12345).errorDescription(),
              "Add-in library at /tmp/lib.dylib has an invalid code signature: OSStatus -12345.");
    EXPECT_EQ(invalidCodeSignatureError("/tmp/lib.dylib", 7).errorDescription(),
              "Add-in library at /tmp/lib.dylib has an invalid code signature: OSStatus 7.");
    EXPECT_EQ(addinLibraryDesignatedRequirement("AB12CD34EF"),
              "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EF\"");
}

}  // namespace
}  // namespace tavit::addin::updates
