// Turns a chosen update candidate into a verified payload in the staged folder: download with the feed's
// length, unpacking, manifest and code-signature checks, a per-user add-in package when the update changes
// the code identity, and a swap into the staged folder beside a backup. An attempt either replaces the
// staged folder whole or leaves it as it was, and always removes its work folder.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"
#include "tavit/addin/updates/AddinLibraryCodeSignature.h"
#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/files/FileManager.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"
#include "tavit/url/Url.h"

namespace tavit::platform::zip {
class ZipArchive;
}

namespace tavit::addin::updates {

// The longest add-in package the stager receives, whatever the feed declares: a few times the library and
// what it loads. The bytes received are counted as they arrive (after their content encoding is undone),
// and the package goes to a file, never into memory.
inline constexpr std::uint64_t kAddinPackageCeiling = 256ULL * 1024 * 1024;

struct ExtractedPackage {
    AddinLibraryUpdateManifest manifest;
    std::filesystem::path manifestURL;
    std::filesystem::path libraryURL;
    // The files of kAddinRuntimeFiles in the unpacked folder, in that order.
    std::vector<std::filesystem::path> runtimeFileURLs;
};

class AddinUpdateStaging {
  public:
    virtual ~AddinUpdateStaging() = default;
    // The manifest of the payload that is now staged, or the updater error the attempt failed with. Throws
    // platform::async::TaskCancelled when the task was cancelled during a network wait.
    virtual platform::async::Task<UpdaterResult<AddinLibraryUpdateManifest>> stage(
        AddinAppcastUpdateCandidate candidate) const = 0;
};

class AddinUpdateStager final : public AddinUpdateStaging {
  public:
    // What the stager works with besides its own fields; the defaults are the process's.
    struct Environment {
        // Where the attempt runs, off the updater's actor.
        platform::async::Executor& background;
        platform::files::FileManager* fileManager = &platform::files::FileManager::default_manager();
        // Holds the work folders; the process's temporary folder when empty.
        std::filesystem::path temporaryDirectory = {};
        // The login home directory sent to the package generator; loginHomeDirectory when empty.
        std::function<std::optional<std::string>()> homeDirectory = {};
        // The longest package received; a feed that declares more is refused before anything is fetched.
        std::uint64_t packageCeiling = kAddinPackageCeiling;
    };

    AddinUpdateStager(platform::log::Logger log, platform::url::Url addinServiceURL,
                      std::int64_t currentBuild, std::string expectedAddinCodeIdentity,
                      std::map<std::string, std::string> requestHeaders,
                      std::filesystem::path stagedDirectory, platform::http::Session session,
                      CodeSignatureValidator validateCodeSignature, Environment environment);

    platform::async::Task<UpdaterResult<AddinLibraryUpdateManifest>> stage(
        AddinAppcastUpdateCandidate candidate) const override;

    // Asks the package generator for a package carrying `codeIdentity` and writes it to `destination`
    // atomically once every check passed. Throws TaskCancelled as stage does.
    platform::async::Task<UpdaterResult<void>> requestPersonalPpam(std::string codeIdentity,
                                                                   std::filesystem::path destination) const;
    // The manifest and the library's presence as the archive lists them, before anything is unpacked:
    // the failures of readExtractedPackage but the signature's, and invalidArchive for damaged data.
    UpdaterResult<void> checkPackageArchive(const platform::zip::ZipArchive& archive,
                                            std::int64_t expectedBuild) const;
    UpdaterResult<ExtractedPackage> readExtractedPackage(const std::filesystem::path& folder,
                                                         std::int64_t expectedBuild) const;
    platform::async::Task<UpdaterResult<void>> preparePayload(ExtractedPackage package,
                                                              std::filesystem::path folder) const;
    // The file manager's error when the prepared folder cannot take the staged folder's place; the staged
    // folder is then back as it was.
    platform::files::FileResult<void> replaceStagedDirectory(const std::filesystem::path& prepared) const;

    const platform::log::Logger& log() const { return log_; }
    const platform::url::Url& addinServiceURL() const { return addinServiceURL_; }
    std::int64_t currentBuild() const { return currentBuild_; }
    const std::string& expectedAddinCodeIdentity() const { return expectedAddinCodeIdentity_; }
    const std::map<std::string, std::string>& requestHeaders() const { return requestHeaders_; }
    const std::filesystem::path& stagedDirectory() const { return stagedDirectory_; }
    const platform::http::Session& session() const { return session_; }
    const Environment& environment() const { return environment_; }

  private:
    // `hasPayload`: the library and every file of kAddinRuntimeFiles are there.
    UpdaterResult<void> checkManifest(const AddinLibraryUpdateManifest& manifest, bool hasPayload,
                                      std::int64_t expectedBuild) const;

    platform::log::Logger log_;
    platform::url::Url addinServiceURL_;
    std::int64_t currentBuild_;
    std::string expectedAddinCodeIdentity_;
    std::map<std::string, std::string> requestHeaders_;
    std::filesystem::path stagedDirectory_;
    platform::http::Session session_;
    CodeSignatureValidator validateCodeSignature_;
    Environment environment_;
};

// The response's status and the body's length against the feed's: download / httpError above 399,
// download / lengthMismatch for another length.
UpdaterResult<void> validate(const platform::http::Response& response, std::uint64_t byteCount,
                             std::int64_t expectedByteCount, const platform::log::Logger& log);

// The code identity a package carries; AddinUpdaterError::runtimeError for a file that is no archive, has
// no "docProps/app.xml" or no identity in it, staging / filesystemError for an app.xml that cannot be read
// whole. The XML layer's errors are thrown.
UpdaterResult<std::string> readPpamCodeIdentity(const std::filesystem::path& path);

// The directory of the user database's entry for the real user id (not $HOME); nothing without one.
std::optional<std::string> loginHomeDirectory();

}  // namespace tavit::addin::updates
