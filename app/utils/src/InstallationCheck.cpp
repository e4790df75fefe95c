/*
 * Decides whether the add-in installed for PowerPoint is the one this app expects, by a full check
 * on a background executor or by comparing one version string. The full check goes through the
 * registry entry, update leftovers, library version, web extension, version comparison and PPAM
 * code identity in that order, and the first test that does not pass decides the outcome. Two
 * kinds of registry error become failures of the check; other problems found on the way become a
 * damaged state whose text gives the reason. The readers return a value or a
 * CheckInstallationError, which the full check turns into such a state.
 */
#include "tavit/app/utils/InstallationCheck.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "tavit/app/utils/AddinUpdateLeftovers.h"
#include "tavit/app/utils/DylibUtil.h"
#include "tavit/app/utils/VersionComparison.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/codesign/CodeSignature.h"
#include "tavit/common/environment/Bundle.h"
#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/common/ppam/PpamCodeIdentity.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/xml/XmlDocument.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::app::utils {

namespace {

namespace fs = std::filesystem;
using common::officeregistry::OfficeRegistryError;
using platform::async::Task;

// Reported both when the property is missing and when its text is empty.
constexpr const char* kNoCodeIdentity =
    "The XPath /*:Properties/*:property[@name='codeIdentity'] didn't return any element.";

const std::string kUncheckable = "Unable to check the installation. Error: ";

// Uses the error_code overload, so a path that cannot be examined, for instance for lack of
// permission, counts as absent instead of throwing.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The state describes the installed version relative to the app's. With "1.9" installed and "1.10"
// required, the runs 9 and 10 compare as numbers, the order is ascending and the result is
// olderVersionInstalled("1.9").
InstallationState versionState(const std::string& installed, const std::string& marketingVersion) {
    switch (compareVersions(installed, marketingVersion)) {
        case ComparisonResult::ascending:
            return InstallationState::olderVersionInstalled(installed);
        case ComparisonResult::descending:
            return InstallationState::newerVersionInstalled(installed);
        case ComparisonResult::same:
            break;
    }
    return InstallationState::correctVersionInstalled();
}

// The identity, or the reason why it could not be read, from the first block of the entry.
IdentityResult identityOf(std::string_view firstBlock, const std::string& path) {
    const auto failed = [&path](const std::string& reason) {
        return platform::fail(CheckInstallationError::unableToReadPpamCodeIdentity(path, reason));
    };
    // A parse error becomes a result here, because the full check reads the identity outside its
    // own try block and the call may come from inside the archive's extraction callback.
    try {
        const std::optional<std::string> identity = common::ppam::codeIdentityInAppXml(firstBlock);
        // An empty identity is refused like a missing one, so a successful result is never empty
        // and cannot match an empty required identity.
        if (!identity || identity->empty()) {
            return failed(kNoCodeIdentity);
        }
        return *identity;
    } catch (const platform::xml::XmlError& error) {
        return failed(std::string("Unable to extract ") + InstallationCheck::kAppXmlEntry +
                      " from the PPAM archive. Error: " + error.what());
    }
}

// The path is taken by value so that the coroutine's frame owns it across the switch; the executor
// is only pointed to and must outlive the task.
Task<IdentityResult> readIdentityOn(platform::async::Executor* background, fs::path path) {
    co_await platform::async::switch_to(*background);
    TAVIT_CHECK_ON(*background);
    co_return InstallationCheck::readPpamCodeIdentity(path);
}

// All parameters are taken by value, because the coroutine goes on after its caller has returned
// and references to the caller's strings could dangle.
Task<CheckOutcome> runFullCheck(InstallationCheck::Options options, std::string marketingVersion,
                                std::string addinCodeIdentity) {
    co_await platform::async::switch_to(options.background);
    TAVIT_CHECK_ON(options.background);
    const InstallationCheck check(options);

    std::optional<std::string> registeredPath;
    // Only the two kinds singled out below end the check with an error, since they tell the user
    // something about PowerPoint itself. Other registry errors, and other standard exceptions from
    // the lookup, still yield a damaged state.
    try {
        registeredPath = options.registry.getRegisteredAddinPath();
    } catch (const OfficeRegistryError& error) {
        if (error.kind() == OfficeRegistryError::Kind::unableToOpenRegistryFile) {
            co_return platform::fail(CheckInstallationError::powerpointNotInstalledOrNeverLaunched());
        }
        if (error.kind() == OfficeRegistryError::Kind::permissionDenied) {
            co_return platform::fail(CheckInstallationError::permissionDeniedToPowerpointContainer());
        }
        co_return InstallationState::damagedInstallation(kUncheckable + error.what());
    } catch (const std::exception& error) {
        co_return InstallationState::damagedInstallation(kUncheckable + error.what());
    }
    // Without a registration the answer is final: files lying in the add-in folder are not looked
    // at and cannot turn this into a damaged state.
    if (!registeredPath) {
        co_return InstallationState::notInstalled();
    }
    // An update of the library that PowerPoint was stopped in: its next start would finish it over whatever
    // is installed now, so only a repair, which removes it, makes the installation the app's again.
    if (const std::vector<fs::path> leftovers =
            addinUpdateLeftovers(options.installedLibraryPath.parent_path());
        !leftovers.empty()) {
        // Only the first leftover is named, even when there are several.
        co_return InstallationState::damagedInstallation("An interrupted update of the add-in left " +
                                                         leftovers.front().filename().string() +
                                                         " in the add-in folder.");
    }

    const DylibVersionResult version = check.getInstalledDylibVersion();
    if (!version)
        co_return InstallationState::damagedInstallation(kUncheckable + version.error().what());
    // A library of any version is of no use without what it needs at run time beside it: the library
    // updates itself with its extension, so a library newer than this app's is checked as one of its own.
    if (const WebExtensionResult extension = check.checkInstalledWebExtension(); !extension)
        co_return InstallationState::damagedInstallation(kUncheckable + extension.error().what());
    // A version difference returns before the PPAM is read. An older or newer add-in may well
    // carry another code identity, and comparing it first would report a damaged installation
    // instead of a version difference.
    const InstallationState byVersion = versionState(version->description(), marketingVersion);
    if (byVersion.kind() != InstallationState::Case::correctVersionInstalled) {
        co_return byVersion;
    }

    // Calls the synchronous reader directly, as this coroutine already runs on the background
    // executor.
    const IdentityResult identity = InstallationCheck::readPpamCodeIdentity(*registeredPath);
    if (!identity)
        co_return InstallationState::damagedInstallation(kUncheckable + identity.error().what());
    // The identities are compared as exact strings, so a difference in case or spacing counts as a
    // mismatch.
    if (*identity != addinCodeIdentity) {
        co_return InstallationState::damagedInstallation("The code identity of the installed PPAM (" +
                                                         *identity +
                                                         ") doesn't match the code identity required by the "
                                                         "installed TFM app " +
                                                         addinCodeIdentity + ".");
    }
    co_return InstallationState::correctVersionInstalled();
}

}  // namespace

InstallationCheck::InstallationCheck(Options options) : options_(std::move(options)) {}

// The task receives its own copy of the options and does not refer to this object after the call
// returns.
Task<CheckOutcome> InstallationCheck::checkInstallationState(std::string marketingVersion,
                                                             std::string addinCodeIdentity) const {
    return runFullCheck(options_, std::move(marketingVersion), std::move(addinCodeIdentity));
}

// Compares only the version stored in the app's defaults and examines no installed file, so it can
// answer correctVersionInstalled where the full check would find damage.
InstallationState InstallationCheck::quickInstallationState(const std::string& marketingVersion) const {
    const std::optional<std::string> stored = options_.appDefaults.get<std::string>(kInstalledVersionKey);
    if (!stored) {
        return InstallationState::notInstalled();
    }
    return versionState(*stored, marketingVersion);
}

// Looks at the installed app bundle, not at the add-in or its library.
InstallationState InstallationCheck::isSameAppVersionInstalled(const std::string& marketingVersion) const {
    std::error_code error;
    // A missing path, a plain file and a path that cannot be examined all count as not installed;
    // only an existing folder without a version is called damaged.
    if (!fs::is_directory(options_.installedAppPath, error)) {
        return InstallationState::notInstalled();
    }
    const std::optional<std::string> installed =
        common::environment::Bundle(options_.installedAppPath).shortVersionString();
    if (!installed) {
        return InstallationState::damagedInstallation(
            "Installed TFM bundle doesn't contain the version information.");
    }
    return versionState(*installed, marketingVersion);
}

DylibVersionResult InstallationCheck::getInstalledDylibVersion() const {
    const std::string path = options_.installedLibraryPath.string();
    if (!fileExists(path)) {
        return platform::fail(CheckInstallationError::unableToReadDylibVersion(path, "File not found."));
    }
    // Kept in 64 bits, where -1 differs from 4294967295, the largest version the cast below can
    // hold; in 32 bits the two would share one bit pattern.
    const std::int64_t version = DylibUtil_getVersion(path.c_str());
    if (version == -1) {
        return platform::fail(
            CheckInstallationError::unableToReadDylibVersion(path, "DylibUtil_getVersion returned -1."));
    }
    return DylibVersion{static_cast<std::uint32_t>(version)};
}

WebExtensionResult InstallationCheck::checkInstalledWebExtension() const {
    const fs::path& path = options_.installedWebExtensionPath;
    const auto failed = [&path](const char* reason) {
        return platform::fail(CheckInstallationError::unableToReadWebExtension(path.string(), reason));
    };
    // Shared with the file_size call below. It is clear once the test for a regular file has
    // passed, so an error seen after the loop comes from reading the size.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return failed("File not found.");
    }
    // The library records the digest of the extension it was built with; the extension belongs to it only
    // when its content (without the signature an update appends) has that digest.
    std::array<unsigned char, 32> recorded{};
    if (DylibUtil_getWebExtensionDigest(options_.installedLibraryPath.c_str(), recorded.data()) != 0) {
        return failed("The add-in dynamic library does not name its web extension");
    }
    std::optional<platform::codesign::SignatureInfo> signature;
    platform::codesign::read_signature(path, signature);
    std::ifstream in(path, std::ios::binary);
    // With a signature, hashing stops where the signed content ends; without one it covers the
    // whole file. If the size cannot be read, the value is meaningless, but the error is set and
    // the check after the loop refuses the file.
    std::uint64_t left = signature ? signature->content_length : fs::file_size(path, error);
    platform::crypto::Sha256 hash;
    std::array<char, 64 * 1024> block{};
    // Content of 150000 bytes is read as 65536, 65536 and 18928. A short read puts the stream in a
    // failed state, which ends the loop with bytes still left.
    while (in && left > 0) {
        in.read(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size())));
        // Hashes the number of bytes delivered, not the number asked for, so stale bytes in the
        // block after a short read stay out of the digest.
        hash.update(block.data(), static_cast<std::size_t>(in.gcount()));
        left -= static_cast<std::uint64_t>(in.gcount());
    }
    // Tested before the digests are compared, so that a file that could not be opened or ended
    // early is reported as unreadable rather than as the wrong extension.
    if (error || left != 0) {
        return failed("The file cannot be read");
    }
    const platform::crypto::Sha256Digest digest = hash.finish();
    if (!std::equal(digest.begin(), digest.end(), recorded.begin())) {
        return failed("It is not the web extension the installed add-in dynamic library was built with");
    }
    return {};
}

// Asynchronous form of readPpamCodeIdentity, which runs on the background executor. The executor's
// address is handed over instead of this object.
Task<IdentityResult> InstallationCheck::getPpamCodeIdentity(fs::path path) const {
    return readIdentityOn(&options_.background, std::move(path));
}

// Blocks on file access while it runs, so call it from a thread that may wait.
IdentityResult InstallationCheck::readPpamCodeIdentity(const fs::path& path) {
    const std::string text = path.string();
    const auto failed = [&text](const std::string& reason) {
        return platform::fail(CheckInstallationError::unableToReadPpamCodeIdentity(text, reason));
    };
    if (!fileExists(path)) {
        return failed("File not found.");
    }
    const platform::zip::ZipResult<platform::zip::ZipArchive> archive =
        platform::zip::ZipArchive::open_for_reading(path);
    if (!archive) {
        return failed("Unable to process PPAM as archive.");
    }
    // Tested apart from opening, so that the reason tells a file that is no archive from an
    // archive that lacks the entry.
    if (!archive->contains(kAppXmlEntry)) {
        return failed(std::string("Unable to read ") + kAppXmlEntry + " from the PPAM archive.");
    }

    // The first block decides; the rest is read only so that the entry's CRC-32 is checked. An entry
    // longer than one block is cut there and does not parse.
    std::optional<IdentityResult> outcome;
    const platform::zip::ZipResult<void> read =
        archive->extract(kAppXmlEntry, kExtractionBlockSize, [&](std::span<const std::byte> block) {
            if (!outcome) {
                // The view points into the extraction block and is used only during this call; the
                // result holds its own string.
                outcome = identityOf({reinterpret_cast<const char*>(block.data()), block.size()}, text);
            }
        });
    // Checked before the outcome is used: a failed read overrides an identity already found in the
    // first block, so an entry that fails its checksum is refused.
    if (!read) {
        return failed(std::string("Unable to extract ") + kAppXmlEntry +
                      " from the PPAM archive. Error: " + read.error().text());
    }
    if (!outcome) {
        // An empty entry delivers no block; it is an empty document.
        outcome = identityOf({}, text);
    }
    return *std::move(outcome);
}

}  // namespace tavit::app::utils
