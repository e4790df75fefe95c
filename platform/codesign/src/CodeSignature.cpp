/*
 * Signs files and checks their signatures, with the signature carried in a block appended to the
 * file itself. Signing builds a statement from the team identifier, public key, content length and
 * SHA-256 of the content, signs it, and replaces the file with content plus block. Checking works
 * backwards from the end: the trailer gives the block's length, the block gives key and signature,
 * and what precedes it is hashed and tested against the rebuilt statement. check_validity and
 * read_signature share that path, but only check_validity compares the signer with an anchor and a
 * requirement.
 */
#include "tavit/codesign/CodeSignature.h"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tavit/crypto/Sha256.h"

namespace tavit::platform::codesign {

namespace {

constexpr std::string_view kBlockMark = "TAVITSIG";
constexpr std::string_view kEndMark = "TAVITEND";
// The explicit length keeps the final NUL (23 characters plus 1), which a view built from the bare
// literal would drop.
constexpr std::string_view kStatementContext{"tavit-code-signature-v1\0", 24};
// decodeBlock accepts this value only, so raising it makes blocks written earlier read as
// malformed.
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kKeySize = std::tuple_size_v<crypto::Ed25519PublicKey>;
constexpr std::size_t kSignatureSize = std::tuple_size_v<crypto::Ed25519Signature>;
// The length sits just before the end mark, so the last 12 bytes of a file are enough to find
// where its block starts.
constexpr std::size_t kTrailerSize = 4 + kEndMark.size();
// Everything but the team identifier.
constexpr std::size_t kFixedBlockSize = kBlockMark.size() + 2 + kKeySize + kSignatureSize + kTrailerSize;

constexpr std::string_view kRequirementPrefix = "anchor apple generic and certificate leaf[subject.OU] = \"";

// On disk: block mark, version byte, identifier length byte, identifier, key, signature, 4-byte
// block length, end mark. A ten-character identifier makes 118 + 10 = 128 bytes.
struct SignatureBlock {
    std::string team_identifier;
    crypto::Ed25519PublicKey signer_key{};
    crypto::Ed25519Signature signature{};
};

// Little-endian, the inverse of appendUInt with size 4: the bytes 80 00 00 00 give 128. Without
// the cast, a byte of 0x80 or more could be sign-extended over the higher bits.
std::uint32_t readUInt32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

void appendUInt(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

template <std::size_t N>
void appendBytes(std::string& out, const std::array<std::uint8_t, N>& bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), N);
}

// The exact bytes that get signed. sign_code and readAndVerify must build them alike, so changing
// a field or the order invalidates existing signatures. The length byte shows where the identifier
// ends; the other fields have fixed sizes.
std::string statement(std::string_view team_identifier, const crypto::Ed25519PublicKey& signer_key,
                      std::uint64_t content_length, const crypto::Sha256Digest& digest) {
    std::string text(kStatementContext);
    text.push_back(static_cast<char>(team_identifier.size()));
    text.append(team_identifier);
    appendBytes(text, signer_key);
    appendUInt(text, content_length, 8);
    appendBytes(text, digest);
    return text;
}

std::string encodeBlock(const SignatureBlock& block) {
    std::string out(kBlockMark);
    out.push_back(static_cast<char>(kFormatVersion));
    out.push_back(static_cast<char>(block.team_identifier.size()));
    out.append(block.team_identifier);
    appendBytes(out, block.signer_key);
    appendBytes(out, block.signature);
    // Counts the whole block, including the trailer not yet written: with a ten-character
    // identifier 116 bytes precede it, so 116 + 12 = 128 is stored.
    appendUInt(out, out.size() + kTrailerSize, 4);
    out.append(kEndMark);
    return out;
}

// The length of the block at the end of a file of `fileSize` bytes whose last kTrailerSize bytes are
// `trailer`: 0 when there is no end mark (unsigned), nothing when the length cannot be a block's.
std::optional<std::size_t> blockLength(std::string_view trailer, std::uint64_t fileSize) {
    if (trailer.size() != kTrailerSize || trailer.substr(4) != kEndMark)
        return 0;
    const std::uint32_t length = readUInt32(trailer.data());
    // The identifier has 1 to 255 bytes, so a block has 119 to 373. The test against fileSize
    // keeps the caller's subtraction from wrapping below zero.
    if (length < kFixedBlockSize + 1 || length > kFixedBlockSize + 255 || length > fileSize)
        return std::nullopt;
    return length;
}

// Expects exactly one block, from block mark to end mark. Only the form is checked here, neither
// the signature nor the identifier's characters.
std::optional<SignatureBlock> decodeBlock(std::string_view bytes) {
    if (bytes.size() < kFixedBlockSize + 1 || bytes.substr(0, kBlockMark.size()) != kBlockMark)
        return std::nullopt;
    std::size_t offset = kBlockMark.size();
    if (static_cast<std::uint8_t>(bytes[offset++]) != kFormatVersion)
        return std::nullopt;
    const std::size_t teamLength = static_cast<unsigned char>(bytes[offset++]);
    // Ties the identifier's length byte to the size taken from the trailer, as in 118 + 10 = 128.
    // The fixed-size copies below rely on this to stay inside `bytes`.
    if (teamLength == 0 || kFixedBlockSize + teamLength != bytes.size())
        return std::nullopt;
    SignatureBlock block;
    block.team_identifier.assign(bytes.substr(offset, teamLength));
    offset += teamLength;
    std::memcpy(block.signer_key.data(), bytes.data() + offset, kKeySize);
    offset += kKeySize;
    std::memcpy(block.signature.data(), bytes.data() + offset, kSignatureSize);
    return block;
}

struct ReadResult {
    ReadResult() = default;
    // Not explicit, so that readAndVerify can return a bare status. The block is then empty, so
    // look at status before using it.
    ReadResult(OSStatus failure) : status(failure) {}

    OSStatus status = kStatusSuccess;
    SignatureBlock block;
    std::uint64_t content_length = 0;
};

// Reads the block and verifies the signature over the content and the block's own fields.
ReadResult readAndVerify(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return kStatusIOError;
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error)
        return kStatusIOError;
    // A file too short for a trailer, even an empty one, counts as unsigned; the seek below would
    // otherwise start from a wrapped-around offset.
    if (fileSize < kTrailerSize)
        return kStatusUnsigned;

    std::string trailer(kTrailerSize, '\0');
    file.seekg(static_cast<std::streamoff>(fileSize - kTrailerSize));
    if (!file.read(trailer.data(), static_cast<std::streamsize>(trailer.size())))
        return kStatusIOError;
    const std::optional<std::size_t> length = blockLength(trailer, fileSize);
    if (!length)
        return kStatusSignatureMalformed;
    if (*length == 0)
        return kStatusUnsigned;

    ReadResult result;
    result.content_length = fileSize - *length;
    std::string blockBytes(*length, '\0');
    file.seekg(static_cast<std::streamoff>(result.content_length));
    if (!file.read(blockBytes.data(), static_cast<std::streamsize>(blockBytes.size())))
        return kStatusIOError;
    std::optional<SignatureBlock> block = decodeBlock(blockBytes);
    if (!block)
        return kStatusSignatureMalformed;
    result.block = std::move(*block);

    crypto::Sha256 hash;
    file.seekg(0);
    std::vector<char> buffer(1 << 16);
    // Stops where the block starts, since a signature cannot cover itself. Empty content skips the
    // loop; a file that has shrunk since its size was taken ends in a short read and an I/O error.
    for (std::uint64_t remaining = result.content_length; remaining > 0;) {
        const auto chunk = static_cast<std::streamsize>(std::min<std::uint64_t>(remaining, buffer.size()));
        if (!file.read(buffer.data(), chunk))
            return kStatusIOError;
        hash.update(buffer.data(), static_cast<std::size_t>(chunk));
        remaining -= static_cast<std::uint64_t>(chunk);
    }
    const std::string signedStatement = statement(result.block.team_identifier, result.block.signer_key,
                                                  result.content_length, hash.finish());
    // The key comes from the block itself, so success shows that content and block belong
    // together, not that the signer is an expected one.
    if (!crypto::verify_ed25519(signedStatement, result.block.signature, result.block.signer_key))
        return kStatusSignatureFailed;
    return result;
}

}  // namespace

// Gives nothing for success and for codes not listed, so callers need a text of their own for
// those.
std::optional<std::string> status_message(OSStatus status) {
    switch (status) {
        case kStatusIOError:
            return "an I/O error occurred while reading the code";
        case kStatusStaticCodeNotFound:
            return "the code object cannot be found";
        case kStatusUnsigned:
            return "the code object is not signed at all";
        case kStatusSignatureFailed:
            return "the code or its signature has been modified";
        case kStatusSignatureMalformed:
            return "the code signature is malformed";
        case kStatusRequirementInvalid:
            return "the code requirement is invalid";
        case kStatusRequirementFailed:
            return "the code does not satisfy the code requirement";
        default:
            return std::nullopt;
    }
}

bool is_valid_team_identifier(std::string_view text) {
    if (text.size() != 10)
        return false;
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Checks only that a regular file is there; its bytes are first read in check_validity. Clearing
// `code` first means a failed call leaves no earlier value behind.
OSStatus create_static_code(const std::filesystem::path& path, std::optional<StaticCode>& code) {
    code.reset();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return kStatusStaticCodeNotFound;
    code = StaticCode{path};
    return kStatusSuccess;
}

OSStatus create_requirement(std::string_view text, std::optional<Requirement>& requirement) {
    requirement.reset();
    if (!text.starts_with(kRequirementPrefix) || !text.ends_with('"'))
        return kStatusRequirementInvalid;
    // The last character taken off is the closing quote. For a text that is just the prefix, one
    // quote passes both tests above and the count wraps round, but substr then yields an empty
    // view, which the identifier check refuses.
    const std::string_view team =
        text.substr(kRequirementPrefix.size(), text.size() - kRequirementPrefix.size() - 1);
    if (!is_valid_team_identifier(team))
        return kStatusRequirementInvalid;
    requirement = Requirement{std::string(team)};
    return kStatusSuccess;
}

// The signature is checked first, because the block's fields mean nothing until it holds. Then
// both the key and the team identifier must match.
OSStatus check_validity(const StaticCode& code, const Requirement& requirement, const TrustAnchor& anchor) {
    const ReadResult result = readAndVerify(code.path);
    if (result.status != kStatusSuccess)
        return result.status;
    if (result.block.signer_key != anchor.public_key ||
        result.block.team_identifier != requirement.team_identifier)
        return kStatusRequirementFailed;
    return kStatusSuccess;
}

// Reports whichever key signed the file, without comparing it to an anchor; `info` is filled only
// when the signature verifies.
OSStatus read_signature(const std::filesystem::path& path, std::optional<SignatureInfo>& info) {
    info.reset();
    const ReadResult result = readAndVerify(path);
    if (result.status == kStatusSuccess)
        info = SignatureInfo{result.block.team_identifier, result.block.signer_key, result.content_length};
    return result.status;
}

void sign_code(const std::filesystem::path& path, const crypto::Ed25519SecretKey& key,
               std::string_view team_identifier) {
    if (!is_valid_team_identifier(team_identifier))
        throw std::invalid_argument("a team identifier is ten upper-case letters and digits");
    std::string content;
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            throw std::runtime_error("cannot read " + path.string());
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad())
            throw std::runtime_error("cannot read " + path.string());
    }
    // Re-signing replaces a well-formed block rather than signing it along with the content.
    if (content.size() >= kTrailerSize) {
        const auto length =
            blockLength(std::string_view(content).substr(content.size() - kTrailerSize), content.size());
        // The old block is recognised by its form alone. A tail that has the end mark but does not
        // decode stays and is signed as content.
        if (length && *length > 0 && decodeBlock(std::string_view(content).substr(content.size() - *length)))
            content.resize(content.size() - *length);
    }

    SignatureBlock block;
    block.team_identifier.assign(team_identifier);
    block.signer_key = key.public_key();
    // Must come after the old block is cut off, since the length and digest have to match what
    // readAndVerify finds before the new block.
    block.signature =
        key.sign(statement(block.team_identifier, block.signer_key, content.size(), crypto::sha256(content)));

    // A sibling of the target, so the rename stays within one directory and `path` keeps its old
    // content until the new file is fully written.
    std::filesystem::path temporary = path;
    temporary += ".signing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content << encodeBlock(block);
        // Flushing brings buffered write errors, such as a full disk, to light before the original
        // is replaced.
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    // The rename puts the new file's mode in place of the old one, so the mode has to be carried
    // over beforehand.
    std::filesystem::permissions(temporary, std::filesystem::status(path).permissions(), error);
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot replace " + path.string() + ": " + error.message());
    }
}

}  // namespace tavit::platform::codesign
