/*
 * Checks how signature texts become bytes and a status of absent, invalid or present. Each test
 * makes base64 of a known length, builds SUSignatures from it, with the EdDSA text first and the
 * DSA text second, and compares status, decoded bytes and the stored text. The two kinds differ in
 * one rule: EdDSA must decode to exactly 64 bytes, while DSA has no such length check.
 */
#include "tavit/common/appcast/SUSignatures.h"

#include <gtest/gtest.h>

#include "tavit/base64/Base64.h"

namespace tavit::common::appcast {
namespace {

// Encodes a fixed pattern, so tests can name single bytes: index 1 is 1 * 7 + 3 = 10. Values past
// 255 wrap.
std::string base64_of(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return platform::base64::encode(bytes);
}

TEST(SUSignaturesTest, EdDsaIsPresentOnlyAtSixtyFourBytes) {
    const std::string ed = base64_of(64);
    // 64 bytes are 21 groups of three and one byte over, so 22 groups of four characters.
    ASSERT_EQ(ed.size(), 88u);

    const SUSignatures whole(ed, std::nullopt);
    EXPECT_EQ(whole.ed25519SignatureStatus(), SUSigningInputStatus::present);
    ASSERT_TRUE(whole.ed25519Signature().has_value());
    EXPECT_EQ(whole.ed25519Signature()->size(), 64u);
    EXPECT_EQ((*whole.ed25519Signature())[1], 10);

    // Blanks and line breaks around the text are ignored, and the text is kept as given.
    const std::string wrapped = "\n  " + ed + "\t\n";
    const SUSignatures trimmed(wrapped);
    EXPECT_EQ(trimmed.ed25519SignatureStatus(), SUSigningInputStatus::present);
    EXPECT_EQ(trimmed.ed25519(), wrapped);

    // The first 84 characters are valid base64 but give only 63 bytes, and 87 break the padding.
    // The blank put in place of character 40 shows that white space is ignored only at the ends.
    for (const std::string& bad : {ed.substr(0, 84), ed.substr(0, 87), base64_of(63), base64_of(65),
                                   ed.substr(0, 40) + " " + ed.substr(41), std::string("not base64!")}) {
        const SUSignatures s(bad);
        EXPECT_EQ(s.ed25519SignatureStatus(), SUSigningInputStatus::invalid) << bad;
        EXPECT_FALSE(s.ed25519Signature().has_value()) << bad;
        EXPECT_EQ(s.ed25519(), bad);
    }
}

TEST(SUSignaturesTest, DsaIsPresentAtAnyDecodableLength) {
    const SUSignatures s(std::nullopt, base64_of(46));
    EXPECT_EQ(s.dsaSignatureStatus(), SUSigningInputStatus::present);
    EXPECT_EQ(s.dsaSignature()->size(), 46u);
    EXPECT_EQ(s.ed25519SignatureStatus(), SUSigningInputStatus::absent);
    // An absent text reads as an empty string, so only the status tells the two apart.
    EXPECT_EQ(s.ed25519(), "");

    const SUSignatures broken(std::nullopt, std::string("#"));
    EXPECT_EQ(broken.dsaSignatureStatus(), SUSigningInputStatus::invalid);
    EXPECT_FALSE(broken.dsaSignature().has_value());
}

TEST(SUSignaturesTest, NoTextsAreAbsentAndEqualityComparesEveryField) {
    const SUSignatures none(std::nullopt, std::nullopt);
    EXPECT_EQ(none.ed25519(), "");
    EXPECT_EQ(none.dsa(), "");
    EXPECT_EQ(none.ed25519SignatureStatus(), SUSigningInputStatus::absent);
    EXPECT_EQ(none.dsaSignatureStatus(), SUSigningInputStatus::absent);

    const std::string ed = base64_of(64);
    EXPECT_EQ(SUSignatures(ed, std::nullopt), SUSignatures(ed, std::nullopt));
    EXPECT_NE(SUSignatures(ed, std::nullopt),
              SUSignatures(" " + ed, std::nullopt));  // same bytes, other text
    EXPECT_NE(SUSignatures(ed, std::nullopt), none);
    EXPECT_EQ(signingInputStatusFromRaw(2), SUSigningInputStatus::present);
    // A raw value past the last status gives no status instead of an invalid enum value.
    EXPECT_EQ(signingInputStatusFromRaw(3), std::nullopt);
}

}  // namespace
}  // namespace tavit::common::appcast
