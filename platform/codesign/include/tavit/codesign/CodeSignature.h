// Code signatures of this platform: what the operating system's code-signing service does elsewhere.
//
// A signed file is its content followed by a signature block, so the signature travels with the file
// through every copy, as an embedded signature does. The loader never reads past the ELF image, so the
// appended block changes nothing about how the library loads. Layout of the block (integers little-endian):
//
//     "TAVITSIG"                 8 bytes
//     format version             1 byte (1)
//     team identifier length     1 byte (1...255)
//     team identifier            ASCII
//     signer's public key        32 bytes, Ed25519
//     signature                  64 bytes, Ed25519 by the signer over the statement below
//     block length               4 bytes, the whole block including this field and the end mark
//     "TAVITEND"                 8 bytes
//
// The statement is "tavit-code-signature-v1", a zero byte, the team identifier's length and text, the
// signer's public key, the content's length (8 bytes) and the SHA-256 digest of the content. So every
// byte of the file is either hashed, signed or a fixed mark, and the team identifier cannot be swapped
// without the signer's key.
//
// A requirement states who must have signed: the trust anchor (the only signer key this installation
// trusts, a deployment value) and the team. Requirements are written in the one form
//     anchor apple generic and certificate leaf[subject.OU] = "TEAMID"
// with a team identifier of ten upper-case letters and digits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/crypto/Ed25519.h"

namespace tavit::platform::codesign {

using OSStatus = std::int32_t;

inline constexpr OSStatus kStatusSuccess = 0;
inline constexpr OSStatus kStatusIOError = -36;
inline constexpr OSStatus kStatusStaticCodeNotFound = -67068;
inline constexpr OSStatus kStatusUnsigned = -67062;
inline constexpr OSStatus kStatusSignatureFailed = -67061;
inline constexpr OSStatus kStatusSignatureMalformed = -67060;
inline constexpr OSStatus kStatusRequirementInvalid = -67052;
inline constexpr OSStatus kStatusRequirementFailed = -67050;

// The readable text of a status above; nothing for any other value.
std::optional<std::string> status_message(OSStatus status);

// A file on disk that may carry a signature.
struct StaticCode {
    std::filesystem::path path;
};

// Needs an existing regular file (symbolic links followed), else kStatusStaticCodeNotFound.
OSStatus create_static_code(const std::filesystem::path& path, std::optional<StaticCode>& code);

struct Requirement {
    std::string team_identifier;
};

// Compiles a requirement text (see above); anything else is kStatusRequirementInvalid.
OSStatus create_requirement(std::string_view text, std::optional<Requirement>& requirement);

// The signer keys this installation trusts.
struct TrustAnchor {
    crypto::Ed25519PublicKey public_key;
};

// Reads the whole file: kStatusUnsigned without a block, kStatusSignatureMalformed for a damaged block,
// kStatusSignatureFailed when the signature does not match the content, the team or the signer key,
// kStatusRequirementFailed when the signer is not the anchor or the team is not the requirement's, and
// kStatusIOError when the file cannot be read. Always strict: nothing may follow the block.
OSStatus check_validity(const StaticCode& code, const Requirement& requirement, const TrustAnchor& anchor);

// What a valid block says; nothing for a file without a well-formed, matching signature.
struct SignatureInfo {
    std::string team_identifier;
    crypto::Ed25519PublicKey signer_key;
    std::uint64_t content_length = 0;
};
OSStatus read_signature(const std::filesystem::path& path, std::optional<SignatureInfo>& info);

// True for ten upper-case ASCII letters and digits.
bool is_valid_team_identifier(std::string_view text);

// Signs the file in place with `key` for `team_identifier` (which must be valid), replacing a signature the
// file already carries; the file is rewritten through a temporary file and a rename. Throws
// std::runtime_error on a file-system failure and std::invalid_argument for a bad team identifier.
void sign_code(const std::filesystem::path& path, const crypto::Ed25519SecretKey& key,
               std::string_view team_identifier);

}  // namespace tavit::platform::codesign
