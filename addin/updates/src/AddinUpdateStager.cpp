#include "tavit/addin/updates/AddinUpdateStager.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavit/addin/updates/AddinUpdatePaths.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/ppam/PpamCodeIdentity.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/system/Locations.h"
#include "tavit/text/DecimalInteger.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::addin::updates {

namespace fs = std::filesystem;
namespace http = platform::http;
using platform::async::Task;
using platform::async::TaskCancelled;
using platform::files::remove_item_ignoring_errors;

namespace {

constexpr std::string_view kZipMimeType = "application/zip";
constexpr std::chrono::seconds kPackageRequestTimeout{60};
// A package holds a manifest and the library: a handful of entries, never gigabytes.
constexpr platform::zip::UnpackLimits kPackageUnpackLimits{64, 512ULL * 1024 * 1024};
// The manifest is a few lines of JSON.
constexpr std::size_t kLongestManifest = 64 * 1024;

// A failed transfer as the stager reports it: a cancellation stays one, anything else is `otherwise`.
[[noreturn]] void rethrowTransferFailure(const std::exception_ptr& error,
                                         const AddinUpdaterError& otherwise) {
    if (isCancellationError(error))
        throw TaskCancelled();
    throw otherwise;
}

// The HTTP layer ends a download whose body grows past the request's max_body_size as a bad answer.
bool bodyPastLimit(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const http::HttpError& httpError) {
        return httpError.kind() == http::HttpError::Kind::transport &&
               httpError.code() == http::UrlErrorCode::bad_server_response;
    } catch (...) {
        return false;
    }
}

Task<AddinLibraryUpdateManifest> stageImpl(AddinUpdateStager stager, AddinAppcastUpdateCandidate candidate) {
    co_await platform::async::switch_to(*stager.environment().background);
    TAVIT_CHECK_ON(*stager.environment().background);

    if (!candidate.addinPackageURL)
        throw AddinUpdaterError::download(FailureReason::missingArtifact);
    const platform::url::Url packageURL = *candidate.addinPackageURL;
    if (!candidate.addinPackageLength)
        throw AddinUpdaterError::download(FailureReason::lengthMismatch);
    const std::int64_t expectedLength = *candidate.addinPackageLength;
    if (candidate.addinPackageMimeType != kZipMimeType)
        throw AddinUpdaterError::download(FailureReason::httpError);
    const std::optional<std::int64_t> build =
        platform::text::parse_decimal_integer(candidate.appcastItem.versionString());
    if (!build)
        throw AddinUpdaterError::verification(FailureReason::buildMismatch);

    // The feed's length must equal the bytes received, so a package declared past the ceiling could never
    // be taken: it is refused before anything is fetched.
    const std::uint64_t ceiling = stager.environment().packageCeiling;
    if (expectedLength < 0 || static_cast<std::uint64_t>(expectedLength) > ceiling)
        throw AddinUpdaterError::download(FailureReason::lengthMismatch);

    stager.log().info("Updater: Downloading add-in package. build=" + std::to_string(*build) +
                      ", url=" + packageURL.string() + ".");
    platform::files::FileManager& files = *stager.environment().fileManager;
    const fs::path work = stagingWorkFolder(stager.environment().temporaryDirectory, *build);
    const fs::path archive = work / "TavitAddinLibrary.zip";
    const fs::path extracted = work / "extracted";
    const fs::path prepared = work / "prepared";
    // The package is streamed into the work folder, which therefore exists from the download on.
    try {
        files.create_directory(work, true);
    } catch (const std::exception&) {
        throw AddinUpdaterError::staging(FailureReason::filesystemError);
    }
    AddinLibraryUpdateManifest manifest;
    try {
        http::Request request = http::Request::get(packageURL.string());
        // Counted on the decoded bytes as they arrive: a body longer than the feed says ends the transfer.
        request.max_body_size = static_cast<std::size_t>(expectedLength);
        // A package takes a while over a slow line, never half an hour.
        request.total_timeout = std::chrono::minutes(30);
        std::optional<http::Response> response;
        std::exception_ptr failure;
        try {
            // Every status comes back as a response: validate() tells them apart.
            const http::Validation anyStatus = [](int) { return true; };
            response = co_await stager.session().download(std::move(request), archive, anyStatus);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            rethrowTransferFailure(failure, bodyPastLimit(failure)
                                                ? AddinUpdaterError::download(FailureReason::lengthMismatch)
                                                : AddinUpdaterError::download(FailureReason::networkError));
        std::error_code sizeError;
        const std::uint64_t received =
            response->file.empty() ? response->body.size() : fs::file_size(response->file, sizeError);
        if (sizeError)
            throw AddinUpdaterError::staging(FailureReason::filesystemError);
        validate(*response, received, expectedLength, stager.log());
        std::optional<platform::zip::ZipArchive> zip;
        try {
            zip = platform::zip::ZipArchive::open_for_reading(archive);
        } catch (const std::exception&) {
            throw AddinUpdaterError::verification(FailureReason::invalidArchive);
        }
        // What the archive alone tells is checked before a byte of it is unpacked.
        stager.checkPackageArchive(*zip, *build);
        try {
            zip->unpack(extracted, kPackageUnpackLimits);
        } catch (const std::exception&) {
            throw AddinUpdaterError::verification(FailureReason::invalidArchive);
        }
        ExtractedPackage package = stager.readExtractedPackage(extracted, *build);
        manifest = package.manifest;
        co_await stager.preparePayload(std::move(package), prepared);
        stager.replaceStagedDirectory(prepared);
    } catch (...) {
        remove_item_ignoring_errors(work, files);
        throw;
    }
    stager.log().info("Updater: Staged add-in update. version=" + manifest.version + ", build=" +
                      std::to_string(*build) + ", path=" + stager.stagedDirectory().string() + ".");
    remove_item_ignoring_errors(work, files);
    co_return manifest;
}

Task<AddinLibraryUpdateManifest> stageNormalised(AddinUpdateStager stager,
                                                 AddinAppcastUpdateCandidate candidate) {
    try {
        co_return co_await stageImpl(std::move(stager), std::move(candidate));
    } catch (const TaskCancelled&) {
        throw;
    } catch (const AddinUpdaterError&) {
        throw;
    } catch (...) {
        throw AddinUpdaterError::staging(FailureReason::filesystemError);
    }
}

Task<void> requestPersonalPpamImpl(AddinUpdateStager stager, std::string codeIdentity, fs::path destination) {
    http::Request request = http::Request::post(stager.addinServiceURL().string());
    request.timeout = kPackageRequestTimeout;
    request.headers.set("Content-Type", "application/json");
    for (const auto& [name, value] : stager.requestHeaders())
        request.headers.set(name, value);

    const auto& homeDirectory = stager.environment().homeDirectory;
    const std::optional<std::string> home = homeDirectory ? homeDirectory() : loginHomeDirectory();
    if (!home)
        throw AddinUpdaterError::staging(FailureReason::filesystemError);
    common::Json body = common::Json::object();
    body["homeDirectory"] = *home;
    body["codeIdentity"] = codeIdentity;
    request.body = body.dump();

    std::optional<http::Response> response;
    std::exception_ptr failure;
    try {
        response = co_await stager.session().send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowTransferFailure(failure, AddinUpdaterError::staging(FailureReason::ppamDownloadFailed));
    if (response->status >= 400 || response->body.empty())
        throw AddinUpdaterError::staging(FailureReason::ppamDownloadFailed);
    stager.environment().fileManager->write_atomically(destination, response->body);
}

Task<void> preparePayloadImpl(AddinUpdateStager stager, ExtractedPackage package, fs::path folder) {
    platform::files::FileManager& files = *stager.environment().fileManager;
    files.create_directory(folder, true);
    files.copy_item(package.manifestURL, folder / std::string(kUpdateManifestFileName));
    files.copy_item(package.libraryURL, folder / std::string(kAddinLibraryFileName));
    for (std::size_t i = 0; i < kAddinRuntimeFiles.size(); ++i) {
        const fs::path destination = folder / fs::path(kAddinRuntimeFiles[i]);
        files.create_directory(destination.parent_path(), true);
        files.copy_item(package.runtimeFileURLs.at(i), destination);
    }
    if (package.manifest.addinCodeIdentity == stager.expectedAddinCodeIdentity())
        co_return;
    const fs::path ppam = folder / kPpamFileName;
    co_await stager.requestPersonalPpam(package.manifest.addinCodeIdentity, ppam);
    if (readPpamCodeIdentity(ppam) != package.manifest.addinCodeIdentity)
        throw AddinUpdaterError::staging(FailureReason::ppamValidationFailed);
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
    if (environment_.background == nullptr || environment_.fileManager == nullptr || !validateCodeSignature_)
        throw std::invalid_argument(
            "AddinUpdateStager needs a background executor, a file manager and a check");
    if (environment_.temporaryDirectory.empty())
        environment_.temporaryDirectory = platform::system::Locations::process().temporary();
}

Task<AddinLibraryUpdateManifest> AddinUpdateStager::stage(AddinAppcastUpdateCandidate candidate) const {
    return stageNormalised(*this, std::move(candidate));
}

Task<void> AddinUpdateStager::requestPersonalPpam(std::string codeIdentity, fs::path destination) const {
    return requestPersonalPpamImpl(*this, std::move(codeIdentity), std::move(destination));
}

void AddinUpdateStager::checkManifest(const AddinLibraryUpdateManifest& manifest, bool hasPayload,
                                      std::int64_t expectedBuild) const {
    if (!hasPayload)
        throw AddinUpdaterError::verification(FailureReason::missingArtifact);
    if (manifest.addin != kAddinLibraryFileName)
        throw AddinUpdaterError::verification(FailureReason::invalidManifest);
    const std::optional<std::int64_t> buildNumber = manifest.buildNumber();
    if (!buildNumber || *buildNumber != expectedBuild || currentBuild_ >= expectedBuild)
        throw AddinUpdaterError::verification(FailureReason::buildMismatch);
}

void AddinUpdateStager::checkPackageArchive(const platform::zip::ZipArchive& archive,
                                            std::int64_t expectedBuild) const {
    const std::string manifestName(kUpdateManifestFileName);
    if (!archive.contains(manifestName))
        throw AddinUpdaterError::verification(FailureReason::invalidManifest);
    std::string text;
    try {
        archive.extract(manifestName, 16 * 1024, [&text](std::span<const std::byte> block) {
            if (block.size() > kLongestManifest - text.size())
                throw AddinUpdaterError::verification(FailureReason::invalidManifest);
            text.append(reinterpret_cast<const char*>(block.data()), block.size());
        });
    } catch (const platform::zip::ZipError&) {
        throw AddinUpdaterError::verification(FailureReason::invalidArchive);
    }
    bool hasPayload = archive.contains(std::string(kAddinLibraryFileName));
    for (const std::string_view runtimeFile : kAddinRuntimeFiles)
        hasPayload = hasPayload && archive.contains(std::string(runtimeFile));
    checkManifest(decodeAddinLibraryUpdateManifest(text), hasPayload, expectedBuild);
}

ExtractedPackage AddinUpdateStager::readExtractedPackage(const fs::path& folder,
                                                         std::int64_t expectedBuild) const {
    platform::files::FileManager& files = *environment_.fileManager;
    const fs::path manifestURL = folder / std::string(kUpdateManifestFileName);
    const fs::path libraryURL = folder / std::string(kAddinLibraryFileName);
    if (!files.item_exists(manifestURL))
        throw AddinUpdaterError::verification(FailureReason::invalidManifest);
    AddinLibraryUpdateManifest manifest = decodeAddinLibraryUpdateManifest(files.contents(manifestURL));
    std::vector<fs::path> runtimeFileURLs;
    bool hasPayload = files.item_exists(libraryURL);
    for (const std::string_view runtimeFile : kAddinRuntimeFiles) {
        runtimeFileURLs.push_back(folder / fs::path(runtimeFile));
        hasPayload = hasPayload && files.item_exists(runtimeFileURLs.back());
    }
    checkManifest(manifest, hasPayload, expectedBuild);
    // Everything the library loads runs inside PowerPoint as the library does: each carries the signature.
    try {
        validateCodeSignature_(libraryURL);
        for (const fs::path& runtimeFileURL : runtimeFileURLs)
            validateCodeSignature_(runtimeFileURL);
    } catch (...) {
        throw AddinUpdaterError::verification(FailureReason::invalidSignature);
    }
    return {std::move(manifest), manifestURL, libraryURL, std::move(runtimeFileURLs)};
}

Task<void> AddinUpdateStager::preparePayload(ExtractedPackage package, fs::path folder) const {
    return preparePayloadImpl(*this, std::move(package), std::move(folder));
}

void AddinUpdateStager::replaceStagedDirectory(const fs::path& prepared) const {
    platform::files::FileManager& files = *environment_.fileManager;
    const fs::path updaterFolder = stagedDirectory_.parent_path();
    const fs::path backup = updaterFolder / (".previous-" + newUppercaseUUID());
    files.create_directory(updaterFolder, true);
    const bool hadStaged = files.item_exists(stagedDirectory_);
    if (hadStaged)
        files.move_item(stagedDirectory_, backup);
    try {
        files.move_item(prepared, stagedDirectory_);
    } catch (...) {
        if (hadStaged) {
            try {
                files.move_item(backup, stagedDirectory_);
            } catch (...) {
            }
        }
        throw;
    }
    if (hadStaged)
        remove_item_ignoring_errors(backup, files);
}

void validate(const http::Response& response, std::uint64_t byteCount, std::int64_t expectedByteCount,
              const platform::log::Logger& log) {
    // Every response of the HTTP layer is an HTTP response.
    log.info("Updater: Add-in package response. status=" + std::to_string(response.status) + ", bytes=" +
             std::to_string(byteCount) + ", url=" + (response.url.empty() ? "unknown" : response.url) + ".");
    if (response.status > 399)
        throw AddinUpdaterError::download(FailureReason::httpError);
    if (expectedByteCount < 0 || byteCount != static_cast<std::uint64_t>(expectedByteCount))
        throw AddinUpdaterError::download(FailureReason::lengthMismatch);
}

std::string readPpamCodeIdentity(const fs::path& path) {
    std::optional<platform::zip::ZipArchive> package;
    try {
        package = platform::zip::ZipArchive::open_for_reading(path);
    } catch (const platform::zip::ZipError&) {
        throw AddinUpdaterError::runtimeError("Unable to open TavitAddin.ppam as an archive.");
    }
    if (!package->contains(common::ppam::kAppXmlEntry))
        throw AddinUpdaterError::runtimeError("TavitAddin.ppam does not contain docProps/app.xml.");
    const std::optional<std::string> identity =
        common::ppam::codeIdentityInAppXml(common::ppam::readAppXml(*package));
    if (!identity || identity->empty())
        throw AddinUpdaterError::runtimeError("TavitAddin.ppam does not contain a code identity.");
    return *identity;
}

bool isCancellationError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return true;
    } catch (const http::HttpError& httpError) {
        return httpError.cancelled();
    } catch (...) {
        return false;
    }
}

std::optional<std::string> loginHomeDirectory() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd storage{};
    passwd* entry = nullptr;
    while (::getpwuid_r(::getuid(), &storage, buffer.data(), buffer.size(), &entry) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0')
        return std::nullopt;
    return std::string(entry->pw_dir);
}

}  // namespace tavit::addin::updates
