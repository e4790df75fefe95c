/*
 * Signs a small library file in a temporary folder and checks which status each state of the file
 * gives. The fixture writes unsigned content and parses the requirement; a test then calls
 * sign_code, damages the file if it needs to, and calls check(), which opens the file and
 * validates it against the requirement and the fixture's anchor key. The remaining tests cover the
 * requirement parser and the status texts without files.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tavit/codesign/CodeSignature.h"

namespace tavit::platform::codesign {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class CodeSignatureTest : public ::testing::Test {
  protected:
    CodeSignatureTest() {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string of its own that ends in them.
        std::string pattern = (fs::temp_directory_path() / "tavit-codesign-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        library_ = folder_ / "libTavitAddin.dylib";
        content_ =
            "\x7f"
            "ELF";
        // 7 and 256 share no factor, so 300 steps of 7 modulo 256 reach every byte value, zero
        // included. With the four magic bytes the content is 304 bytes long.
        for (int i = 0; i < 300; ++i)
            content_.push_back(static_cast<char>(i * 7));
        writeFile(library_, content_);
        EXPECT_EQ(create_requirement(requirementText("TEAM123456"), requirement_), kStatusSuccess);
    }
    ~CodeSignatureTest() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static std::string requirementText(std::string_view team) {
        return "anchor apple generic and certificate leaf[subject.OU] = \"" + std::string(team) + "\"";
    }

    // Returns the first status that is not success: a file that cannot be opened as code ends
    // here, before validation. Dereferencing requirement_ relies on the constructor having parsed
    // it.
    OSStatus check(const fs::path& path) {
        std::optional<StaticCode> code;
        if (const OSStatus status = create_static_code(path, code); status != kStatusSuccess)
            return status;
        return check_validity(*code, *requirement_, TrustAnchor{anchor_.public_key});
    }

    fs::path folder_;
    fs::path library_;
    std::string content_;
    crypto::Ed25519KeyPair anchor_ = crypto::generate_ed25519_key_pair();
    std::optional<Requirement> requirement_;
};

TEST_F(CodeSignatureTest, OnlyTheAnchorsSignatureForTheRequiredTeamPasses) {
    sign_code(library_, anchor_.secret_key, "TEAM123456");
    EXPECT_EQ(check(library_), kStatusSuccess);
    // The signature goes behind the content, whose bytes stay as they were.
    EXPECT_EQ(readFile(library_).substr(0, content_.size()), content_);

    sign_code(library_, anchor_.secret_key, "OTHER12345");
    EXPECT_EQ(check(library_), kStatusRequirementFailed);

    // A signature by another key, with the right team, gives the same status as a wrong team: the
    // signer is part of the requirement check, not of the integrity check.
    sign_code(library_, crypto::generate_ed25519_key_pair().secret_key, "TEAM123456");
    EXPECT_EQ(check(library_), kStatusRequirementFailed);

    writeFile(library_, content_);
    EXPECT_EQ(check(library_), kStatusUnsigned);
    writeFile(library_, "");
    EXPECT_EQ(check(library_), kStatusUnsigned);

    EXPECT_EQ(check(folder_ / "missing.dylib"), kStatusStaticCodeNotFound);
    EXPECT_EQ(check(folder_), kStatusStaticCodeNotFound);
}

TEST_F(CodeSignatureTest, EveryFlippedByteAndEveryTruncationFails) {
    sign_code(library_, anchor_.secret_key, "TEAM123456");
    const std::string signedBytes = readFile(library_);
    const fs::path damaged = folder_ / "damaged.dylib";
    for (std::size_t at = 0; at < signedBytes.size(); ++at) {
        std::string bytes = signedBytes;
        // Flipping the lowest bit gives a different byte whatever its value, so no round writes
        // the file unchanged.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        writeFile(damaged, bytes);
        // Only success is ruled out, since the status depends on which part of the file the byte
        // lies in.
        EXPECT_NE(check(damaged), kStatusSuccess) << "flipped byte " << at;
    }
    // The sizes run from empty to one byte short, and pass through the bare content length, where
    // the file looks as if it had not been signed.
    for (std::size_t size = 0; size < signedBytes.size(); ++size) {
        writeFile(damaged, std::string_view(signedBytes).substr(0, size));
        EXPECT_NE(check(damaged), kStatusSuccess) << "cut to " << size;
    }
    // One byte after the block moves the end mark away from the end, so the file counts as
    // unsigned rather than damaged.
    writeFile(damaged, signedBytes + "x");
    EXPECT_EQ(check(damaged), kStatusUnsigned);

    // Content changed after signing, signature block untouched.
    std::string edited = signedBytes;
    edited[0] = 'X';
    writeFile(damaged, edited);
    EXPECT_EQ(check(damaged), kStatusSignatureFailed);
    // The signature itself cut short, its block's length and end mark intact.
    std::string shortened = signedBytes.substr(0, signedBytes.size() - 13);
    // Leaves out the one byte before the last 12, which hold the length and the end mark. The
    // length then disagrees with the block that is there.
    shortened += signedBytes.substr(signedBytes.size() - 12);
    writeFile(damaged, shortened);
    EXPECT_EQ(check(damaged), kStatusSignatureMalformed);
}

TEST_F(CodeSignatureTest, SigningAgainReplacesTheSignatureAndKeepsTheFilesMode) {
    fs::permissions(library_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    sign_code(library_, crypto::generate_ed25519_key_pair().secret_key, "OTHER12345");
    const auto onceSize = fs::file_size(library_);
    sign_code(library_, anchor_.secret_key, "TEAM123456");
    // Both team identifiers have ten characters, so an equal size shows that the second signature
    // replaced the first instead of being appended to it.
    EXPECT_EQ(fs::file_size(library_), onceSize);
    std::optional<SignatureInfo> info;
    ASSERT_EQ(read_signature(library_, info), kStatusSuccess);
    EXPECT_EQ(info->team_identifier, "TEAM123456");
    EXPECT_EQ(info->signer_key, anchor_.public_key);
    EXPECT_EQ(info->content_length, content_.size());
    EXPECT_EQ(check(library_), kStatusSuccess);
    EXPECT_EQ(fs::status(library_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_FALSE(fs::exists(folder_ / "libTavitAddin.dylib.signing"));

    EXPECT_THROW(sign_code(library_, anchor_.secret_key, "team123456"), std::invalid_argument);
    EXPECT_THROW(sign_code(folder_ / "missing", anchor_.secret_key, "TEAM123456"), std::runtime_error);
}

TEST(Requirement, ReadsTheTeamOfTheOneRequirementForm) {
    std::optional<Requirement> requirement;
    ASSERT_EQ(create_requirement("anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EF\"",
                                 requirement),
              kStatusSuccess);
    EXPECT_EQ(requirement->team_identifier, "AB12CD34EF");

    for (const char* bad : {
             "",
             "anchor apple generic and certificate leaf[subject.OU] = \"\"",
             "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34E\"",
             "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EFG\"",
             "anchor apple generic and certificate leaf[subject.OU] = \"ab12cd34ef\"",
             "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EF",
             "anchor apple generic and certificate leaf[subject.OU] = AB12CD34EF",
             "anchor apple generic and certificate leaf[subject.OU] = \"AB12CD34EF\" or anchor trusted",
             "anchor trusted and certificate leaf[subject.OU] = \"AB12CD34EF\"",
             "anchor apple generic and certificate leaf[subject.CN] = \"AB12CD34EF\"",
         }) {
        // Starts with a value so that a refusal has to clear the output, not just leave it alone.
        requirement = Requirement{"stale"};
        EXPECT_EQ(create_requirement(bad, requirement), kStatusRequirementInvalid) << bad;
        EXPECT_FALSE(requirement.has_value()) << bad;
    }
}

TEST(StatusMessage, NamesEveryStatusOfTheServiceAndNoOther) {
    for (OSStatus status :
         {kStatusIOError, kStatusStaticCodeNotFound, kStatusUnsigned, kStatusSignatureFailed,
          kStatusSignatureMalformed, kStatusRequirementInvalid, kStatusRequirementFailed})
        EXPECT_TRUE(status_message(status).has_value()) << status;
    // Success has no text, nor does a code outside the service's own.
    EXPECT_FALSE(status_message(kStatusSuccess).has_value());
    EXPECT_FALSE(status_message(-1).has_value());
}

}  // namespace
}  // namespace tavit::platform::codesign
