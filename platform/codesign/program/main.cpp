// tavit-codesign: keys, signatures and checks of the platform's code signatures (see CodeSignature.h).
//
//   tavit-codesign keygen SECRET_KEY_FILE
//       makes a new key; writes its secret half (hex) to a new file only its owner can read and prints
//       the public half (hex), the value a build takes as its signing anchor
//   tavit-codesign public-key SECRET_KEY_FILE
//   tavit-codesign sign --key SECRET_KEY_FILE --team TEAMID FILE...
//   tavit-codesign verify --anchor PUBLIC_KEY_HEX --team TEAMID FILE...
//       prints one line per file; exit status 1 when any file fails
//   tavit-codesign sign-archive --key SECRET_KEY_FILE FILE
//       prints the Ed25519 signature of the file's bytes in Base64, as an update feed carries it for an
//       archive
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "tavit/base64/Base64.h"
#include "tavit/codesign/CodeSignature.h"
#include "tavit/crypto/Hex.h"

namespace codesign = tavit::platform::codesign;
namespace crypto = tavit::platform::crypto;
namespace base64 = tavit::platform::base64;

namespace {

// Returns 2, so a script can tell a wrong command line from an operation that failed, which gives
// 1.
int usage() {
    std::cerr << "usage: tavit-codesign keygen SECRET_KEY_FILE\n"
                 "       tavit-codesign public-key SECRET_KEY_FILE\n"
                 "       tavit-codesign sign --key SECRET_KEY_FILE --team TEAMID FILE...\n"
                 "       tavit-codesign verify --anchor PUBLIC_KEY_HEX --team TEAMID FILE...\n"
                 "       tavit-codesign sign-archive --key SECRET_KEY_FILE FILE\n";
    return 2;
}

// to_hex takes characters, so the key's bytes are viewed as such without a copy.
std::string hexOf(const crypto::Ed25519PublicKey& key) {
    return crypto::to_hex({reinterpret_cast<const char*>(key.data()), key.size()});
}

// Reports its own error on stderr before returning nothing, so callers only need to exit with 1.
std::optional<crypto::Ed25519SecretKey> readSecretKey(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    // Reads a single word, which drops the newline that keygen puts after the hex text. An empty
    // file fails here.
    if (!(file >> text)) {
        std::cerr << "tavit-codesign: cannot read the key file " << path << "\n";
        return std::nullopt;
    }
    const std::optional<std::string> bytes = crypto::from_hex(text);
    std::optional<crypto::Ed25519SecretKey> key;
    if (bytes)
        key = crypto::Ed25519SecretKey::from_bytes(*bytes);
    if (!key)
        std::cerr << "tavit-codesign: " << path << " holds no secret key\n";
    return key;
}

int keygen(const std::string& path) {
    const crypto::Ed25519KeyPair pair = crypto::generate_ed25519_key_pair();
    // O_EXCL makes the call fail when the path exists, so an earlier secret key is never
    // overwritten. The mode is set at creation, leaving no moment at which others could open the
    // file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        std::perror(("tavit-codesign: " + path).c_str());
        return 1;
    }
    const std::string text = crypto::to_hex(pair.secret_key.bytes()) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition so that the descriptor is closed even after a failed or
    // short write. The public key is printed only once the secret half has been written.
    if (::close(fd) != 0 || !written) {
        std::perror(("tavit-codesign: " + path).c_str());
        return 1;
    }
    std::cout << hexOf(pair.public_key) << "\n";
    return 0;
}

// "--name value" pairs before the files.
struct Options {
    std::string key, team, anchor;
    std::vector<std::string> files;
};

// Takes pairs until the first name it does not know, and everything from there on is a file. For
// "--key k --team T a b" the loop stops at index 4 and the files are a and b. A repeated option
// keeps its last value, and a command line without files gives nothing.
std::optional<Options> parseOptions(std::span<char*> args) {
    Options options;
    std::size_t i = 0;
    // Needs a name and a value, so a single file left at the end stops the loop and is not taken
    // for an option.
    for (; i + 1 < args.size(); i += 2) {
        const std::string name = args[i];
        if (name == "--key")
            options.key = args[i + 1];
        else if (name == "--team")
            options.team = args[i + 1];
        else if (name == "--anchor")
            options.anchor = args[i + 1];
        else
            break;
    }
    options.files.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (options.files.empty())
        return std::nullopt;
    return options;
}

// The key and the team are checked before any file is touched. Files are then signed in order up
// to the first failure; those already done stay signed.
int sign(const Options& options) {
    const auto key = readSecretKey(options.key);
    if (!key)
        return 1;
    if (!codesign::is_valid_team_identifier(options.team)) {
        std::cerr << "tavit-codesign: a team identifier is ten upper-case letters and digits\n";
        return 1;
    }
    for (const std::string& file : options.files) {
        try {
            codesign::sign_code(file, *key, options.team);
            std::cout << file << ": signed for team " << options.team << "\n";
        } catch (const std::exception& error) {
            std::cerr << "tavit-codesign: " << error.what() << "\n";
            return 1;
        }
    }
    return 0;
}

// Unlike sign, goes on after a failure, so that each file gets its line. Bad options end the run
// before any file is read.
int verify(const Options& options) {
    const std::optional<crypto::Ed25519PublicKey> anchorKey = crypto::ed25519_public_key_from_hex(options.anchor);
    if (!anchorKey) {
        std::cerr << "tavit-codesign: the anchor is a public key of 64 hexadecimal digits\n";
        return 1;
    }
    const codesign::TrustAnchor anchor{*anchorKey};
    std::optional<codesign::Requirement> requirement;
    // The team goes into the full requirement text and create_requirement judges it, so the check
    // here is the same one the library applies to any requirement.
    if (codesign::create_requirement(
            "anchor apple generic and certificate leaf[subject.OU] = \"" + options.team + "\"",
            requirement) != codesign::kStatusSuccess) {
        std::cerr << "tavit-codesign: a team identifier is ten upper-case letters and digits\n";
        return 1;
    }
    int failures = 0;
    for (const std::string& file : options.files) {
        std::optional<codesign::StaticCode> code;
        codesign::OSStatus status = codesign::create_static_code(file, code);
        // code holds a value only after success, so a file that was not found keeps its first
        // status and is not checked further.
        if (status == codesign::kStatusSuccess)
            status = codesign::check_validity(*code, *requirement, anchor);
        if (status == codesign::kStatusSuccess) {
            std::cout << file << ": valid\n";
        } else {
            ++failures;
            std::cout << file << ": " << codesign::status_message(status).value_or("failed") << " (" << status
                      << ")\n";
        }
    }
    return failures == 0 ? 0 : 1;
}

int signArchive(const Options& options) {
    const auto key = readSecretKey(options.key);
    // readSecretKey has already reported a missing key; the usage text is for a wrong number of
    // files, as the output is one bare signature that names no file.
    if (!key || options.files.size() != 1)
        return key ? usage() : 1;
    std::ifstream file(options.files.front(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file that could not be opened has the fail bit without the end-of-file bit and is refused
    // here; otherwise the signature would cover empty content.
    if (!file.good() && !file.eof()) {
        std::cerr << "tavit-codesign: cannot read " << options.files.front() << "\n";
        return 1;
    }
    const crypto::Ed25519Signature signature = key->sign(bytes);
    std::cout << base64::encode({signature.begin(), signature.end()}) << "\n";
    return 0;
}

}  // namespace

// keygen and public-key take a bare path and are handled first. The other commands share one
// option parser, and each runs only when the options it needs are present and not empty. Whatever
// matches nothing ends in the usage text.
int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 3)
        return usage();
    const std::string command = args[1];
    if (command == "keygen" && args.size() == 3)
        return keygen(args[2]);
    if (command == "public-key" && args.size() == 3) {
        const auto key = readSecretKey(args[2]);
        if (!key)
            return 1;
        std::cout << hexOf(key->public_key()) << "\n";
        return 0;
    }
    // Skips the program name and the command. An unknown command, or keygen with too many
    // arguments, also gets this far and falls through to usage.
    const auto options = parseOptions(args.subspan(2));
    if (!options)
        return usage();
    // Options that a command does not use are accepted and ignored, such as --anchor with sign.
    if (command == "sign" && !options->key.empty() && !options->team.empty())
        return sign(*options);
    if (command == "verify" && !options->anchor.empty() && !options->team.empty())
        return verify(*options);
    if (command == "sign-archive" && !options->key.empty())
        return signArchive(*options);
    return usage();
}
