/*
 * Turns an appcast candidate into a staged add-in update: the package is downloaded, checked and
 * prepared in a temporary work folder, and the staged folder is replaced as the last step. Control
 * runs from stage() through the checks of the candidate, the download, validate(),
 * checkPackageArchive(), unpacking, readExtractedPackage() and preparePayload() to
 * replaceStagedDirectory(). Each step relies on what the one before it established, so their order
 * matters. Expected failures travel as UpdaterResult values that carry an AddinUpdaterError, while
 * a cancellation travels as a TaskCancelled exception through all of them.
 */
#include "tavit/addin/updates/AddinUpdateStager.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <gsl/util>

#include "tavit/addin/updates/AddinUpdatePaths.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/ppam/PpamCodeIdentity.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/system/Locations.h"
#include "tavit/text/DecimalInteger.h"
#include "tavit/xml/XmlDocument.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::addin::updates {

namespace fs = std::filesystem;
namespace http = platform::http;
using platform::async::Task;
using platform::async::TaskCancelled;
using platform::files::FileResult;
using platform::files::remove_item_ignoring_errors;

namespace {

// What a file operation that fails makes of the staging: one failure, whichever operation it was.
AddinUpdaterError stagingFileFailure() {
    return AddinUpdaterError::staging(FailureReason::filesystemError);
}

// Compared as a whole string, so a type with a parameter such as "application/zip; q=1" does not
// match.
constexpr std::string_view kZipMimeType = "application/zip";
// Applies to the request for the personal ppam; the package download sets total_timeout instead.
constexpr std::chrono::seconds kPackageRequestTimeout{60};
// A package holds a manifest and the library: a handful of entries, never gigabytes.
constexpr platform::zip::UnpackLimits kPackageUnpackLimits{64, 512ULL * 1024 * 1024};
// The manifest is a few lines of JSON.
constexpr std::size_t kLongestManifest = 64 * 1024;

// A transfer that ended because it was cancelled stays a cancellation; any other is `otherwise`.
AddinUpdaterError transferFailure(const http::HttpError& error, AddinUpdaterError otherwise) {
    // Leaves by exception, so a caller that builds a failure value from the result never gets to
    // build one for a cancelled transfer.
    if (error.cancelled())
        throw TaskCancelled();
    return otherwise;
}

// The HTTP layer ends a download whose body grows past the request's max_body_size as a bad answer.
bool bodyPastLimit(const http::HttpError& error) {
    return error.kind() == http::HttpError::Kind::transport &&
           error.code() == http::UrlErrorCode::bad_server_response;
}

// Fetches the package into `archive` and turns an HttpError into a result value, so the caller
// handles a failed transfer like any other refusal. A cancelled transfer is the exception and
// leaves as TaskCancelled.
Task<UpdaterResult<http::Response>> downloadPackage(AddinUpdateStager stager, http::Request request,
                                                    fs::path archive) {
    try {
        // Every status comes back as a response: validate() tells them apart.
        const http::Validation anyStatus = [](int) { return true; };
        co_return co_await stager.session().download(std::move(request), archive, anyStatus);
    } catch (const http::HttpError& error) {
        // The request's max_body_size is the length the feed declares, so a body past the limit is
        // a length mismatch. This gives a body that is too long the same reason validate() gives
        // one that is too short.
        co_return platform::fail(transferFailure(
            error, bodyPastLimit(error) ? AddinUpdaterError::download(FailureReason::lengthMismatch)
                                        : AddinUpdaterError::download(FailureReason::networkError)));
    }
}

// Every check of the candidate and of the package, and the swap into the staged folder. The work folder is
// the caller's to remove.
Task<UpdaterResult<AddinLibraryUpdateManifest>> stageIntoWorkFolder(AddinUpdateStager stager,
                                                                    http::Request request,
                                                                    std::int64_t expectedLength,
                                                                    std::int64_t build, fs::path work) {
    // Three separate paths: the download, the raw unpacked tree, and the folder that receives just
    // the files to be staged. Stray entries of the archive end up in `extracted` and never reach
    // `prepared`.
    const fs::path archive = work / "TavitAddinLibrary.zip";
    const fs::path extracted = work / "extracted";
    const fs::path prepared = work / "prepared";
    UpdaterResult<http::Response> response = co_await downloadPackage(stager, std::move(request), archive);
    if (!response)
        co_return platform::fail(std::move(response).error());
    std::error_code sizeError;
    // A response without a file is measured by its body in memory, otherwise the size on disk
    // counts. This overload of file_size reports through sizeError and returns the largest value
    // on failure, so `received` means nothing until sizeError has been tested.
    const std::uint64_t received =
        response->file.empty() ? response->body.size() : fs::file_size(response->file, sizeError);
    if (sizeError)
        co_return platform::fail(AddinUpdaterError::staging(FailureReason::filesystemError));
    // Must come before the archive is opened. An error page saved as the archive is then reported
    // by its HTTP status and not as an invalid archive.
    if (UpdaterResult<void> valid = validate(*response, received, expectedLength, stager.log()); !valid)
        co_return platform::fail(std::move(valid).error());
    const platform::zip::ZipResult<platform::zip::ZipArchive> zip =
        platform::zip::ZipArchive::open_for_reading(archive);
    if (!zip)
        co_return platform::fail(AddinUpdaterError::verification(FailureReason::invalidArchive));
    // What the archive alone tells is checked before a byte of it is unpacked.
    if (UpdaterResult<void> listed = stager.checkPackageArchive(*zip, build); !listed)
        co_return platform::fail(std::move(listed).error());
    // The limits given here are 64 entries and 512 * 1024 * 1024 = 536,870,912 bytes, so an
    // archive that unpacks to far more than its compressed size ends here.
    if (!zip->unpack(extracted, kPackageUnpackLimits))
        co_return platform::fail(AddinUpdaterError::verification(FailureReason::invalidArchive));
    // The manifest is decoded a second time, now from the unpacked file, because the unpacked
    // files are what gets staged. The archive check looked up names and could not check
    // signatures.
    UpdaterResult<ExtractedPackage> package = stager.readExtractedPackage(extracted, build);
    if (!package)
        co_return platform::fail(std::move(package).error());
    // Copied before the package is moved into preparePayload(); read afterwards, the manifest
    // would be in a moved-from state.
    AddinLibraryUpdateManifest manifest = package->manifest;
    UpdaterResult<void> payload = co_await stager.preparePayload(*std::move(package), prepared);
    if (!payload)
        co_return platform::fail(std::move(payload).error());
    // Last on purpose: any earlier failure or cancellation leaves the staged folder as it was.
    if (!stager.replaceStagedDirectory(prepared))
        co_return platform::fail(stagingFileFailure());
    co_return manifest;
}

// Checks the candidate, owns the work folder and turns exceptions of the decoding steps into
// results. The stager and the candidate are taken by value so that they live in the coroutine
// frame across every suspension.
Task<UpdaterResult<AddinLibraryUpdateManifest>> stageImpl(AddinUpdateStager stager,
                                                          AddinAppcastUpdateCandidate candidate) {
    // The file work that follows blocks, so it is moved to the background executor before anything
    // else happens.
    co_await platform::async::switch_to(stager.environment().background);
    TAVIT_CHECK_ON(stager.environment().background);

    // The checks of the candidate come before the work folder and the request exist, so a refusal
    // here has nothing to undo.
    if (!candidate.addinPackageURL)
        co_return platform::fail(AddinUpdaterError::download(FailureReason::missingArtifact));
    const platform::url::Url packageURL = *candidate.addinPackageURL;
    if (!candidate.addinPackageLength)
        co_return platform::fail(AddinUpdaterError::download(FailureReason::lengthMismatch));
    const std::int64_t expectedLength = *candidate.addinPackageLength;
    if (candidate.addinPackageMimeType != kZipMimeType)
        co_return platform::fail(AddinUpdaterError::download(FailureReason::httpError));
    // The feed's version string must parse as a decimal integer, since this number names the work
    // folder and is later compared with the manifest's build. A dotted version such as "1.2"
    // therefore ends as buildMismatch.
    const std::optional<std::int64_t> build =
        platform::text::parse_decimal_integer(candidate.appcastItem.versionString());
    if (!build)
        co_return platform::fail(AddinUpdaterError::verification(FailureReason::buildMismatch));

    // The feed's length must equal the bytes received, so a package declared past the ceiling could never
    // be taken: it is refused before anything is fetched.
    const std::uint64_t ceiling = stager.environment().packageCeiling;
    // The sign is tested before the cast, because -1 would become 18446744073709551615 as an
    // unsigned value. Past this line the length is also fit to be used as max_body_size below.
    if (expectedLength < 0 || static_cast<std::uint64_t>(expectedLength) > ceiling)
        co_return platform::fail(AddinUpdaterError::download(FailureReason::lengthMismatch));

    stager.log().info("Updater: Downloading add-in package. build=" + std::to_string(*build) +
                      ", url=" + packageURL.string() + ".");
    platform::files::FileManager& files = *stager.environment().fileManager;
    const fs::path work = stagingWorkFolder(stager.environment().temporaryDirectory, *build);
    // The package is streamed into the work folder, which therefore exists from the download on.
    if (!files.create_directory(work, true))
        co_return platform::fail(stagingFileFailure());
    // Removed however the attempt ends, cancelled and thrown included.
    const auto removeWork = gsl::finally([work, &files] { remove_item_ignoring_errors(work, files); });
    http::Request request = http::Request::get(packageURL.string());
    // Counted on the decoded bytes as they arrive: a body longer than the feed says ends the transfer.
    request.max_body_size = static_cast<std::size_t>(expectedLength);
    // A package takes a while over a slow line, never half an hour.
    request.total_timeout = std::chrono::minutes(30);
    // A file operation that fails (a staging failure of its own), a manifest that is no manifest and a
    // package whose app.xml cannot be read fail the staging as one.
    UpdaterResult<AddinLibraryUpdateManifest> manifest = platform::fail(stagingFileFailure());
    // Only the two listed exception types become a staging failure. Others, TaskCancelled among
    // them, pass through to whoever awaits the task, and the guard above removes the work folder
    // while they unwind.
    try {
        manifest = co_await stageIntoWorkFolder(stager, std::move(request), expectedLength, *build, work);
    } catch (const common::DecodingError&) {
        manifest = platform::fail(stagingFileFailure());
    } catch (const platform::xml::XmlError&) {
        manifest = platform::fail(stagingFileFailure());
    }
    if (manifest)
        stager.log().info("Updater: Staged add-in update. version=" + manifest->version + ", build=" +
                          std::to_string(*build) + ", path=" + stager.stagedDirectory().string() + ".");
    co_return manifest;
}

// Posts the home directory and the code identity as JSON and writes the answer to `destination`.
// It does not look at what it received; preparePayloadImpl reads the identity back from the
// written file.
Task<UpdaterResult<void>> requestPersonalPpamImpl(AddinUpdateStager stager, std::string codeIdentity,
                                                  fs::path destination) {
    http::Request request = http::Request::post(stager.addinServiceURL().string());
    request.timeout = kPackageRequestTimeout;
    request.headers.set("Content-Type", "application/json");
    for (const auto& [name, value] : stager.requestHeaders())
        request.headers.set(name, value);

    const auto& homeDirectory = stager.environment().homeDirectory;
    // A homeDirectory function in the environment takes the place of the password database. When
    // it returns nothing the request fails; there is no second attempt through
    // loginHomeDirectory().
    const std::optional<std::string> home = homeDirectory ? homeDirectory() : loginHomeDirectory();
    if (!home)
        co_return platform::fail(AddinUpdaterError::staging(FailureReason::filesystemError));
    common::Json body = common::Json::object();
    body["homeDirectory"] = *home;
    body["codeIdentity"] = codeIdentity;
    request.body = body.dump();

    // Held as an optional because the response is produced inside the try block and used after it.
    std::optional<http::Response> response;
    try {
        response = co_await stager.session().send(std::move(request));
    } catch (const http::HttpError& error) {
        co_return platform::fail(
            transferFailure(error, AddinUpdaterError::staging(FailureReason::ppamDownloadFailed)));
    }
    // An empty body is a failure whatever the status, so no empty file is written as the ppam.
    if (response->status >= 400 || response->body.empty())
        co_return platform::fail(AddinUpdaterError::staging(FailureReason::ppamDownloadFailed));
    if (!stager.environment().fileManager->write_atomically(destination, response->body))
        co_return platform::fail(stagingFileFailure());
    co_return UpdaterResult<void>();
}

// Copies the manifest, the library and the runtime files into `folder`, then adds a personal ppam
// if the package needs a different code identity from the expected one. The source paths point
// into the unpacked tree, which must still exist.
Task<UpdaterResult<void>> preparePayloadImpl(AddinUpdateStager stager, ExtractedPackage package,
                                             fs::path folder) {
    platform::files::FileManager& files = *stager.environment().fileManager;
    // The && chain stops at the first operation that fails, and the loop below tests the same
    // flag, so nothing more is copied after a failure.
    bool copied = files.create_directory(folder, true) &&
                  files.copy_item(package.manifestURL, folder / std::string(kUpdateManifestFileName)) &&
                  files.copy_item(package.libraryURL, folder / std::string(kAddinLibraryFileName));
    // The index pairs each name in kAddinRuntimeFiles with the path readExtractedPackage() stored
    // at the same position, so both must keep one order. A name may contain a subfolder, which is
    // why the parent is created before the copy.
    for (std::size_t i = 0; copied && i < kAddinRuntimeFiles.size(); ++i) {
        const fs::path destination = folder / fs::path(kAddinRuntimeFiles[i]);
        copied = files.create_directory(destination.parent_path(), true) &&
                 files.copy_item(package.runtimeFileURLs.at(i), destination);
    }
    if (!copied)
        co_return platform::fail(stagingFileFailure());
    // With equal identities the payload is complete as copied, and the prepared folder gets no
    // ppam.
    if (package.manifest.addinCodeIdentity == stager.expectedAddinCodeIdentity())
        co_return UpdaterResult<void>();
    const fs::path ppam = folder / kPpamFileName;
    UpdaterResult<void> received =
        co_await stager.requestPersonalPpam(package.manifest.addinCodeIdentity, ppam);
    if (!received)
        co_return received;
    // Reading the identity from the file on disk shows that the answer is an archive with the
    // expected entry, before its value is compared with the one asked for.
    UpdaterResult<std::string> identity = readPpamCodeIdentity(ppam);
    if (!identity)
        co_return platform::fail(std::move(identity).error());
    // A well-formed ppam that carries another identity is refused, so the manifest and the ppam
    // staged together always name the same one.
    if (*identity != package.manifest.addinCodeIdentity)
        co_return platform::fail(AddinUpdaterError::staging(FailureReason::ppamValidationFailed));
    co_return UpdaterResult<void>();
}

}  // namespace

AddinUpdateStager::AddinUpdateStager(platform::log::Logger log, platform::url::Url addinServiceURL,
                                     std::int64_t currentBuild, std::string expectedAddinCodeIdentity,
                                     std::map<std::string, std::string> requestHeaders,
                                     fs::path stagedDirectory, http::Session session,
                                     CodeSignatureValidator validateCodeSignature, Environment environment)
    : log_(std::move(log)),
      addinServiceURL_(std::move(addinServiceURL)),
      currentBuild_(currentBuild),
      expectedAddinCodeIdentity_(std::move(expectedAddinCodeIdentity)),
      requestHeaders_(std::move(requestHeaders)),
      stagedDirectory_(std::move(stagedDirectory)),
      session_(std::move(session)),
      validateCodeSignature_(std::move(validateCodeSignature)),
      environment_(std::move(environment)) {
    // Tests the members, as the parameters have already been moved from. The other methods
    // dereference the file manager and call the validator without testing them again, so this is
    // where both are guaranteed.
    if (environment_.fileManager == nullptr || !validateCodeSignature_)
        throw std::invalid_argument("AddinUpdateStager needs a file manager and a check");
    // An empty path stands for the process's own temporary folder.
    if (environment_.temporaryDirectory.empty())
        environment_.temporaryDirectory = platform::system::Locations::process().temporary();
}

// Passing *this copies the stager into the coroutine frame, so the returned task does not refer
// back to this object.
Task<UpdaterResult<AddinLibraryUpdateManifest>> AddinUpdateStager::stage(
    AddinAppcastUpdateCandidate candidate) const {
    return stageImpl(*this, std::move(candidate));
}

Task<UpdaterResult<void>> AddinUpdateStager::requestPersonalPpam(std::string codeIdentity,
                                                                 fs::path destination) const {
    return requestPersonalPpamImpl(*this, std::move(codeIdentity), std::move(destination));
}

// Shared by checkPackageArchive() and readExtractedPackage(), so the archive and the unpacked
// files are held to the same rules. The order decides what is reported: a missing file first, then
// a wrong library name, then the build.
UpdaterResult<void> AddinUpdateStager::checkManifest(const AddinLibraryUpdateManifest& manifest,
                                                     bool hasPayload, std::int64_t expectedBuild) const {
    if (!hasPayload)
        return platform::fail(AddinUpdaterError::verification(FailureReason::missingArtifact));
    if (manifest.addin != kAddinLibraryFileName)
        return platform::fail(AddinUpdaterError::verification(FailureReason::invalidManifest));
    const std::optional<std::int64_t> buildNumber = manifest.buildNumber();
    // The manifest must name the feed's build, and that build must be newer than the running one.
    // With 120 running and 121 expected, a manifest of 121 passes, while 122 fails; with 121
    // running, 121 fails too, because an equal build is no update.
    if (!buildNumber || *buildNumber != expectedBuild || currentBuild_ >= expectedBuild)
        return platform::fail(AddinUpdaterError::verification(FailureReason::buildMismatch));
    return {};
}

// Decodes the manifest in memory and looks up the payload names, which lets a wrong build or an
// incomplete package be refused without writing any unpacked file.
UpdaterResult<void> AddinUpdateStager::checkPackageArchive(const platform::zip::ZipArchive& archive,
                                                           std::int64_t expectedBuild) const {
    const std::string manifestName(kUpdateManifestFileName);
    if (!archive.contains(manifestName))
        return platform::fail(AddinUpdaterError::verification(FailureReason::invalidManifest));
    // A consumer's exception ends the extraction; this one is caught right here.
    struct ManifestTooLong {};
    std::string text;
    platform::zip::ZipResult<void> read;
    try {
        // The text never exceeds kLongestManifest, so the subtraction cannot wrap. Testing the
        // room left before appending means that blocks of 16,384 bytes fill the 65,536 after four,
        // and the next non-empty one throws. The limit thus holds for the bytes really produced,
        // whatever size the archive declares.
        read = archive.extract(manifestName, 16 * 1024, [&text](std::span<const std::byte> block) {
            if (block.size() > kLongestManifest - text.size())
                throw ManifestTooLong();
            text.append(reinterpret_cast<const char*>(block.data()), block.size());
        });
    } catch (const ManifestTooLong&) {
        return platform::fail(AddinUpdaterError::verification(FailureReason::invalidManifest));
    }
    if (!read)
        return platform::fail(AddinUpdaterError::verification(FailureReason::invalidArchive));
    // Presence by name is all that is tested here; readExtractedPackage() looks for the files
    // again on disk.
    bool hasPayload = archive.contains(std::string(kAddinLibraryFileName));
    for (const std::string_view runtimeFile : kAddinRuntimeFiles)
        hasPayload = hasPayload && archive.contains(std::string(runtimeFile));
    // Text that is no valid manifest makes the decoder throw DecodingError, which is not caught
    // here; stageImpl turns it into a staging failure.
    return checkManifest(decodeAddinLibraryUpdateManifest(text), hasPayload, expectedBuild);
}

// Repeats the manifest and payload checks on the unpacked files and adds the code signatures. The
// returned paths point into `folder`, so the package must be used before that folder is removed.
UpdaterResult<ExtractedPackage> AddinUpdateStager::readExtractedPackage(const fs::path& folder,
                                                                        std::int64_t expectedBuild) const {
    platform::files::FileManager& files = *environment_.fileManager;
    const fs::path manifestURL = folder / std::string(kUpdateManifestFileName);
    const fs::path libraryURL = folder / std::string(kAddinLibraryFileName);
    if (!files.item_exists(manifestURL))
        return platform::fail(AddinUpdaterError::verification(FailureReason::invalidManifest));
    FileResult<std::string> manifestText = files.contents(manifestURL);
    if (!manifestText)
        return platform::fail(stagingFileFailure());
    AddinLibraryUpdateManifest manifest = decodeAddinLibraryUpdateManifest(*manifestText);
    std::vector<fs::path> runtimeFileURLs;
    bool hasPayload = files.item_exists(libraryURL);
    for (const std::string_view runtimeFile : kAddinRuntimeFiles) {
        // Every path is stored, even after one file was found missing, so the list always matches
        // kAddinRuntimeFiles position by position.
        runtimeFileURLs.push_back(folder / fs::path(runtimeFile));
        hasPayload = hasPayload && files.item_exists(runtimeFileURLs.back());
    }
    // Comes before the signatures, so the validator is called just for files that were found.
    if (UpdaterResult<void> checked = checkManifest(manifest, hasPayload, expectedBuild); !checked)
        return platform::fail(std::move(checked).error());
    // Everything the library loads runs inside PowerPoint as the library does: each carries the signature.
    bool signedAll = static_cast<bool>(validateCodeSignature_(libraryURL));
    // The first file that fails ends the validation of the rest, since one is enough to refuse the
    // package.
    for (const fs::path& runtimeFileURL : runtimeFileURLs)
        signedAll = signedAll && validateCodeSignature_(runtimeFileURL);
    if (!signedAll)
        return platform::fail(AddinUpdaterError::verification(FailureReason::invalidSignature));
    return ExtractedPackage{std::move(manifest), manifestURL, libraryURL, std::move(runtimeFileURLs)};
}

Task<UpdaterResult<void>> AddinUpdateStager::preparePayload(ExtractedPackage package, fs::path folder) const {
    return preparePayloadImpl(*this, std::move(package), std::move(folder));
}

// Moves the current staged folder aside, moves the prepared one into its place and then drops the
// old one. The backup is a sibling of the staged folder with a fresh UUID in its name, so it does
// not collide with one left by an earlier attempt.
FileResult<void> AddinUpdateStager::replaceStagedDirectory(const fs::path& prepared) const {
    platform::files::FileManager& files = *environment_.fileManager;
    const fs::path updaterFolder = stagedDirectory_.parent_path();
    const fs::path backup = updaterFolder / (".previous-" + newUppercaseUUID());
    if (FileResult<void> made = files.create_directory(updaterFolder, true); !made)
        return made;
    // Remembered before the first move, because afterwards the staged path no longer tells whether
    // there is something to put back.
    const bool hadStaged = files.item_exists(stagedDirectory_);
    if (hadStaged) {
        if (FileResult<void> kept = files.move_item(stagedDirectory_, backup); !kept)
            return kept;
    }
    FileResult<void> replaced = files.move_item(prepared, stagedDirectory_);
    if (!replaced) {
        // The previous staged folder goes back; putting it back is best effort, and the move's own error is
        // what the caller sees.
        if (hadStaged) {
            if (FileResult<void> restored = files.move_item(backup, stagedDirectory_); !restored)
                logUpdaterFailure(log_, "Updater: Could not put back the previous staged update.",
                                  restored.error());
        }
        return replaced;
    }
    // The old folder is given up once the new one is in place. Failing to delete it does not fail
    // the update; a ".previous-" folder then stays behind.
    if (hadStaged)
        remove_item_ignoring_errors(backup, files);
    return {};
}

// Judges the status before the length, so an error page is reported as httpError and not as a
// length mismatch. Both numbers must agree exactly: 999 bytes received for 1,000 declared is a
// failure.
UpdaterResult<void> validate(const http::Response& response, std::uint64_t byteCount,
                             std::int64_t expectedByteCount, const platform::log::Logger& log) {
    // Every response of the HTTP layer is an HTTP response.
    log.info("Updater: Add-in package response. status=" + std::to_string(response.status) + ", bytes=" +
             std::to_string(byteCount) + ", url=" + (response.url.empty() ? "unknown" : response.url) + ".");
    if (response.status > 399)
        return platform::fail(AddinUpdaterError::download(FailureReason::httpError));
    // The sign test keeps a negative length from turning into a huge unsigned number in the
    // comparison.
    if (expectedByteCount < 0 || byteCount != static_cast<std::uint64_t>(expectedByteCount))
        return platform::fail(AddinUpdaterError::download(FailureReason::lengthMismatch));
    return {};
}

// Opens the ppam as a zip archive and takes the code identity out of its app.xml. Each way to fail
// has its own text or reason, so the log tells a broken archive from a missing entry or a missing
// identity.
UpdaterResult<std::string> readPpamCodeIdentity(const fs::path& path) {
    const platform::zip::ZipResult<platform::zip::ZipArchive> package =
        platform::zip::ZipArchive::open_for_reading(path);
    if (!package)
        return platform::fail(
            AddinUpdaterError::runtimeError("Unable to open TavitAddin.ppam as an archive."));
    if (!package->contains(common::ppam::kAppXmlEntry))
        return platform::fail(
            AddinUpdaterError::runtimeError("TavitAddin.ppam does not contain docProps/app.xml."));
    // An entry that cannot be read whole is a file of the package that fails, like any other.
    const platform::zip::ZipResult<std::string> appXml = common::ppam::readAppXml(*package);
    if (!appXml)
        return platform::fail(AddinUpdaterError::staging(FailureReason::filesystemError));
    const std::optional<std::string> identity = common::ppam::codeIdentityInAppXml(*appXml);
    // An empty identity counts as a missing one, so a successful result is never an empty string.
    if (!identity || identity->empty())
        return platform::fail(
            AddinUpdaterError::runtimeError("TavitAddin.ppam does not contain a code identity."));
    return *identity;
}

// Looks up the home directory of the real user id in the password database, which does not depend
// on the HOME variable.
std::optional<std::string> loginHomeDirectory() {
    // sysconf returns -1 when the system states no size; the buffer then starts at 16,384 bytes.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd storage{};
    passwd* entry = nullptr;
    // ERANGE means the entry did not fit, so the size doubles: 16,384, 32,768, 65,536 and so on.
    // Any other error, and a user without an entry, ends the loop with a null `entry`.
    while (::getpwuid_r(::getuid(), &storage, buffer.data(), buffer.size(), &entry) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0')
        return std::nullopt;
    // pw_dir points into `buffer`, which is gone after the return, so the text is copied.
    return std::string(entry->pw_dir);
}

}  // namespace tavit::addin::updates
