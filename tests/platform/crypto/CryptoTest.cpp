/*
 * Checks SHA-256, Ed25519 and hex conversion against fixed vectors and against each other. A
 * one-call result is first pinned to a known value or an expected verdict, and the piecewise and
 * file forms must then agree with it. Tests that need files create their own temporary folder and
 * remove it at the end, so no state passes from one test to another. Messages and seeds enter
 * through the hex decoder, so a broken decoder also shows up as failures in the signature tests.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavit/crypto/Ed25519.h"
#include "tavit/crypto/Hex.h"
#include "tavit/crypto/Sha256.h"

namespace tavit::platform::crypto {
namespace {

// Calling value() makes a mistyped vector throw here instead of letting a test run on wrong bytes.
std::string bytes(std::string_view hex) {
    return from_hex(hex).value();
}

// Views the array's bytes in place as characters. The length comes from N because a digest or key
// may hold zero bytes, which would end a C string early.
template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& array) {
    return to_hex({reinterpret_cast<const char*>(array.data()), N});
}

TEST(Sha256, MatchesTheStandardVectorsInOneCallAndInPieces) {
    EXPECT_EQ(hexOf(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 pieces;
    pieces.update("a");
    // An empty piece in the middle must leave the running state as it was, so "a", "" and "bc"
    // still hash as "abc".
    pieces.update("");
    pieces.update("bc");
    EXPECT_EQ(pieces.finish(), sha256("abc"));
}

TEST(Sha256, DigestOfAFileIsTheDigestOfItsWholeContentsAcrossReadPieces) {
    // mkdtemp writes the final name over the X characters, so it needs a writable string that
    // outlives the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavit-sha-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before its path is handed to the hash.
    const auto write = [&dir](const std::string& name, const std::string& contents) {
        std::ofstream(dir / name, std::ios::binary) << contents;
        return dir / name;
    };
    EXPECT_EQ(hexOf(sha256_of_file(write("empty", ""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf(sha256_of_file(write("million", std::string(1000000, 'a')))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Longer than several read pieces and not a multiple of one, with every byte value.
    std::string varied((3 << 20) + 7, '\0');
    // 131 is odd, so i * 131 runs through all 256 byte values in every 256 steps. The shifted term
    // changes every 512 bytes: byte 0 is 0 and byte 512 is 1, so neighbouring blocks differ and a
    // skipped or repeated one would alter the digest.
    for (std::size_t i = 0; i < varied.size(); ++i)
        varied[i] = static_cast<char>((i * 131) ^ (i >> 9));
    EXPECT_EQ(sha256_of_file(write("varied", varied)), sha256(varied));
    EXPECT_THROW(sha256_of_file(dir / "missing"), std::filesystem::filesystem_error);
    std::filesystem::remove_all(dir);
}

TEST(Ed25519, SignsAsTheStandardVectorAndVerifiesOnlyTheSignedMessageUnderItsKey) {
    // RFC 8032, section 7.1, test 2.
    const auto key = Ed25519SecretKey::from_seed(
        bytes("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
    EXPECT_EQ(hexOf(key.public_key()), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const std::string message = bytes("72");
    // Ed25519 signing is deterministic, which is why the signature can be compared with a fixed
    // value.
    const Ed25519Signature signature = key.sign(message);
    EXPECT_EQ(hexOf(signature),
              "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(verify_ed25519(message, signature, key.public_key()));

    // "s" is 0x73, a single bit away from the signed byte 0x72.
    EXPECT_FALSE(verify_ed25519("s", signature, key.public_key()));
    EXPECT_FALSE(verify_ed25519(message, signature, generate_ed25519_key_pair().public_key));
    Ed25519Signature flipped = signature;
    flipped[10] ^= 0x01;
    EXPECT_FALSE(verify_ed25519(message, flipped, key.public_key()));
}

// Each case is signed, altered and verified whole against its expected verdict. The piecewise and
// file verifiers must then return that same verdict, for refusals as well as for acceptances.
TEST(Ed25519, AMessageGivenInPiecesOrAsAFileVerifiesExactlyAsWhole) {
    const auto key = Ed25519SecretKey::from_seed(
        bytes("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
    std::string large((1 << 20) + 13, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 131) ^ (i >> 9));
    // S + L: the same signature under a second encoding of its scalar, which must be refused.
    const auto withOrderAdded = [](Ed25519Signature signature) {
        // The group order L, least significant byte first, the same layout as S in bytes 32 to 63
        // of the signature.
        static constexpr std::uint8_t kOrder[32] = {
            0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
        unsigned carry = 0;
        for (std::size_t i = 0; i < 32; ++i) {
            // Adds byte by byte with carry: 0x20 + 0xed is 0x10d, which stores 0x0d and carries 1.
            // S is below L, so the sum stays below 2L and fits the 32 bytes with no carry left
            // over.
            carry += signature[32 + i] + kOrder[i];
            signature[32 + i] = static_cast<std::uint8_t>(carry);
            carry >>= 8;
        }
        return signature;
    };
    Ed25519PublicKey smallOrderKey{};
    smallOrderKey[0] = 1;  // the neutral point
    // The key signs signed_, while given is what gets verified. The signature function may alter
    // the result in between, and otherKey, when set, replaces the signer's public key. Since valid
    // defaults to false, rows that expect a refusal leave it out.
    struct Case {
        const char* name;
        std::string signed_;
        std::string given;
        std::function<Ed25519Signature(Ed25519Signature)> signature;
        std::optional<Ed25519PublicKey> otherKey;
        bool valid = false;
    };
    const auto same = [](Ed25519Signature signature) { return signature; };
    // Positions below 32 fall in R and the rest in S, so flip(3) and flip(40) damage one half
    // each.
    const auto flip = [](std::size_t at) {
        return [at](Ed25519Signature signature) {
            signature[at] ^= 0x01;
            return signature;
        };
    };
    // Byte 4096 of the pattern is 0 ^ 8 = 8, not 'x' (0x78), so the replacement really changes the
    // content while the length stays the same.
    const std::string changed = large.substr(0, 4096) + "x" + large.substr(4097);
    const std::vector<Case> cases{
        {"empty message", "", "", same, std::nullopt, true},
        {"short message", bytes("af82"), bytes("af82"), same, std::nullopt, true},
        {"large message", large, large, same, std::nullopt, true},
        {"one byte changed", large, changed, same, std::nullopt},
        {"one byte missing", large, large.substr(0, large.size() - 1), same, std::nullopt},
        {"one byte more", large, large + "x", same, std::nullopt},
        {"R changed", large, large, flip(3), std::nullopt},
        {"S changed", large, large, flip(40), std::nullopt},
        {"S with the order added", large, large, withOrderAdded, std::nullopt},
        {"another key", large, large, same, generate_ed25519_key_pair().public_key},
        {"a key of small order", large, large, same, smallOrderKey},
    };
    std::string pattern = (std::filesystem::temp_directory_path() / "tavit-ed-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ed25519Signature signature = c.signature(key.sign(c.signed_));
        const Ed25519PublicKey publicKey = c.otherKey.value_or(key.public_key());
        const bool whole = verify_ed25519(c.given, signature, publicKey);
        EXPECT_EQ(whole, c.valid);
        // The large message is 1048589 bytes, so pieces of 64 and of 65536 both end with a short
        // one of 13 bytes. Single-byte pieces are kept to the short messages, as the large one
        // would take over a million updates.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{65536}}) {
            if (piece == 1 && c.given.size() > 4096)
                continue;
            Ed25519Verifier verifier(signature, publicKey);
            // An empty message never enters this loop, so the verifier is also tried without any
            // update.
            for (std::size_t at = 0; at < c.given.size(); at += piece)
                verifier.update(std::string_view(c.given).substr(at, piece));
            EXPECT_EQ(verifier.verify(), whole) << "in pieces of " << piece;
        }
        // Truncation drops the previous case's message, and the stream closes at the end of the
        // statement, before the file is verified.
        std::ofstream(dir / "message", std::ios::binary | std::ios::trunc) << c.given;
        EXPECT_EQ(verify_ed25519_file(dir / "message", signature, publicKey), whole);
    }
    // The signature is a valid one over the empty message, so a verifier that took a missing file
    // for an empty one would return true here. Unlike the file hash, this call reports the missing
    // file as false and does not throw.
    EXPECT_FALSE(verify_ed25519_file(dir / "missing", key.sign(""), key.public_key()));
    std::filesystem::remove_all(dir);
}

TEST(Ed25519, SecretKeyReadsBackOnlyWhenItsHalvesBelongTogether) {
    const Ed25519KeyPair pair = generate_ed25519_key_pair();
    const auto reread = Ed25519SecretKey::from_bytes(pair.secret_key.bytes());
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->public_key(), pair.public_key);

    std::string edited(pair.secret_key.bytes());
    // Byte 40 lies in the second half of the 64 bytes, so the halves no longer match although the
    // length is right. The next check has the opposite fault: unchanged bytes, but one too few.
    edited[40] ^= 0x01;
    EXPECT_FALSE(Ed25519SecretKey::from_bytes(edited).has_value());
    EXPECT_FALSE(Ed25519SecretKey::from_bytes(pair.secret_key.bytes().substr(0, 63)).has_value());
}

TEST(Hex, RoundTripsAndRefusesWhatIsNotHex) {
    // One string with every byte value, including zero and those above 127, where a signed char
    // could go wrong.
    const std::string all = [] {
        std::string text;
        for (int i = 0; i < 256; ++i)
            text.push_back(static_cast<char>(i));
        return text;
    }();
    EXPECT_EQ(from_hex(to_hex(all)), all);
    EXPECT_EQ(to_hex("\x01\xab"), "01ab");
    // Upper-case digits are read, although to_hex writes lower case.
    EXPECT_EQ(from_hex("01AB"), std::string("\x01\xab"));
    // Covers an odd length, a character that is no digit, a 0x prefix and surrounding spaces; none
    // of them is skipped or trimmed.
    for (const char* bad : {"0", "0g", "0x", " 01", "01 "})
        EXPECT_FALSE(from_hex(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tavit::platform::crypto
