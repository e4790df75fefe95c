/*
 * Takes an update from a feed item to a replaced bundle in two steps that the caller runs in
 * order. The download step leaves an archive in a staging folder owned by a StagedUpdate, and the
 * install step takes that object over, so the folder disappears whether the work succeeds, throws
 * or is dropped. Both steps move to the work executor for the heavy file work. Until the single
 * exchanging rename near the end, everything happens inside the staging folder, which is why a
 * failure before it leaves the running bundle as it was.
 */
#include "tavit/app/update/AppUpdateInstaller.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <gsl/util>
#include <random>
#include <utility>

#include "tavit/async/SequenceCheck.h"
#include "tavit/common/environment/Bundle.h"
#include "tavit/crypto/Hex.h"
#include "tavit/http/HttpError.h"
#include "tavit/workspace/DetachedProcess.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::app::update {

namespace fs = std::filesystem;

namespace {

// A new folder beside the bundle, on the same file system, so that the swap is one rename.
fs::path makeStagingFolder(const fs::path& bundlePath) {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string,
    // and afterwards it is the folder's real path. For "/opt/Tavit.app" that is a name such as
    // "/opt/.Tavit.app.update-a1B2c3".
    std::string name = ".";
    name.append(bundlePath.filename().string()).append(".update-XXXXXX");
    std::string pattern = bundlePath.parent_path() / name;
    if (::mkdtemp(pattern.data()) == nullptr)
        throw AppUpdateError("The update cannot be installed because the folder " +
                             bundlePath.parent_path().string() + " cannot be written to.");
    return pattern;
}

// The one bundle at the top of the unpacked archive.
fs::path unpackedBundle(const fs::path& folder) {
    std::optional<fs::path> found;
    // Only the top level is searched, and entries without the ".app" extension are passed over. A
    // second ".app" entry is an error rather than a choice between the two.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".app")
            continue;
        // is_directory() follows symbolic links, so a link to a directory would pass it; the
        // separate is_symlink() test refuses that.
        if (found || !entry.is_directory() || entry.is_symlink())
            throw AppUpdateError("The update archive does not hold exactly one application.");
        found = entry.path();
    }
    if (!found)
        throw AppUpdateError("The update archive does not hold an application.");
    return *found;
}

}  // namespace

AppUpdateInstaller::AppUpdateInstaller(Options options) : options_(std::move(options)) {}

// Both the swap and the later clean-up get the name from here, so they agree on it.
// "/opt/Tavit.app" gives "/opt/.Tavit.app.previous", in the same parent folder.
fs::path AppUpdateInstaller::previousBundlePath(const fs::path& bundlePath) {
    std::string name = ".";
    name.append(bundlePath.filename().string()).append(".previous");
    return bundlePath.parent_path() / name;
}

StagedUpdate& StagedUpdate::operator=(StagedUpdate&& other) noexcept {
    if (this != &other) {
        // The folder held so far moves into a local object, which deletes it at the end of this
        // block, after the new path is in place. Without the self-assignment test, that would
        // delete the very folder being kept.
        StagedUpdate old(std::move(*this));
        folder_ = std::exchange(other.folder_, {});
    }
    return *this;
}

StagedUpdate::~StagedUpdate() {
    // A default-constructed or moved-from object has an empty path and deletes nothing, so one
    // folder has one owner. Errors are swallowed because a destructor must not throw.
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

platform::async::Task<StagedUpdate> AppUpdateInstaller::download(common::appcast::SUAppcastItem item) const {
    // Everything that can be refused from the item alone is refused before the staging folder
    // exists, so these failures touch neither the disk nor the network.
    if (!options_.publicKey)
        throw AppUpdateError("This build of the app accepts no updates: it has no key to check them with.");
    if (!item.fileURL())
        throw AppUpdateError("The update has no download.");
    if (!item.fileURL()->has_scheme("https"))
        throw AppUpdateError("The update's download is not secure (it is not https): it was not downloaded.");
    const std::optional<common::appcast::SUSignatures>& signatures = item.signatures();
    if (!signatures || !signatures->ed25519Signature())
        throw AppUpdateError("The update is not signed.");
    const std::int64_t length = item.contentLength();
    // Accepts 1 up to and including 1073741824 bytes. The unsigned casts of the length further
    // down rely on it being positive.
    if (length <= 0 || length > kMaximumArchiveSize)
        throw AppUpdateError("The update does not declare a valid download size.");

    // From here on each throw also removes the folder, through the destructor of this local.
    StagedUpdate staged(makeStagingFolder(options_.bundlePath));
    // Streamed to the staging folder: a body that goes past the declared length ends the transfer there.
    platform::http::Request request = platform::http::Request::get(item.fileURL()->string());
    request.max_body_size = static_cast<std::size_t>(length);
    platform::http::Response response;
    try {
        response = co_await options_.session.download(std::move(request), staged.archive(), {});
    } catch (const platform::http::HttpError& error) {
        // A cancelled transfer is passed on as it is, not reworded as a failed download.
        if (error.cancelled())
            throw;
        if (error.code() == platform::http::UrlErrorCode::bad_server_response)
            throw AppUpdateError("The downloaded update does not have the size the feed declares.");
        throw AppUpdateError(std::string("The update could not be downloaded: ") + error.what());
    }
    if (response.status < 200 || response.status >= 300)
        throw AppUpdateError("The update could not be downloaded (status " + std::to_string(response.status) +
                             ").");
    std::error_code sizeError;
    // The transfer limit only catches a body that is too long; this catches one that is too short,
    // say 4200 bytes where 5000 were declared. If the file cannot be read, sizeError is set and
    // the update is refused as well.
    if (fs::file_size(staged.archive(), sizeError) != static_cast<std::uintmax_t>(length) || sizeError)
        throw AppUpdateError("The downloaded update does not have the size the feed declares.");

    // Checking the signature reads the whole archive, up to a gigabyte, so it must not run on the
    // caller's thread.
    co_await platform::async::switch_to(options_.work);
    TAVIT_CHECK_ON(options_.work);
    platform::crypto::Ed25519Signature signature{};
    const std::vector<std::uint8_t>& bytes = *signatures->ed25519Signature();
    std::copy(bytes.begin(), bytes.end(), signature.begin());
    // A failure here destroys the staged folder, so the caller never receives an archive whose
    // signature did not match.
    if (!platform::crypto::verify_ed25519_file(staged.archive(), signature, *options_.publicKey))
        throw AppUpdateError("The update's signature is not valid: it was not installed.");
    co_return std::move(staged);
}

platform::async::Task<void> AppUpdateInstaller::install(StagedUpdate update, std::string version) const {
    // The coroutine gets its own copy of the installer, so the task does not depend on this object
    // staying alive. The session and the executor are held by reference in the options and must
    // still outlive the task.
    return installOn(*this, std::move(update), std::move(version));
}

platform::async::Task<void> AppUpdateInstaller::installOn(AppUpdateInstaller self, StagedUpdate update,
                                                          std::string version) {
    co_await platform::async::switch_to(self.options_.work);
    TAVIT_CHECK_ON(self.options_.work);
    self.installNow(update, version);
}

void AppUpdateInstaller::installNow(const StagedUpdate& update, const std::string& version) const {
    const fs::path& bundlePath = options_.bundlePath;
    const fs::path& staging = update.folder();
    std::error_code ignored;
    // The staging folder goes whether the update is installed or not.
    const auto cleanUp = gsl::finally([&staging] {
        std::error_code failed;
        fs::remove_all(staging, failed);
    });
    const fs::path archivePath = update.archive();
    const fs::path unpacked = staging / "unpacked";
    const platform::zip::ZipResult<platform::zip::ZipArchive> archive =
        platform::zip::ZipArchive::open_for_reading(archivePath);
    // A failure to open the archive is carried into the same result as a failure to unpack it, so
    // one test below reports both.
    platform::zip::ZipResult<void> unpack =
        archive ? archive->unpack(unpacked) : platform::fail(archive.error());
    if (!unpack)
        throw AppUpdateError("The update archive could not be unpacked: " + unpack.error().text());
    fs::remove(archivePath, ignored);

    const fs::path bundle = unpackedBundle(unpacked);
    const common::environment::Bundle info(bundle);
    // A missing identifier compares unequal to any string, so a bundle without one is refused too.
    if (info.infoString("CFBundleIdentifier") != options_.bundleIdentifier)
        throw AppUpdateError("The update is not an update of this app.");
    // The signature covers the archive but not the feed's claim about it. If the feed offers build
    // 120 and the archive holds build 118, it stops here.
    if (info.buildVersion() != version)
        throw AppUpdateError("The update's version is not the version the feed offers.");
    const std::optional<std::string> executable = info.infoString("CFBundleExecutable");
    // The name must be a plain file name, since a slash could lead out of the MacOS folder.
    // symlink_status() does not follow links, so a link in place of the program is refused as
    // well.
    if (!executable || executable->empty() || executable->find('/') != std::string::npos ||
        !fs::is_regular_file(fs::symlink_status(bundle / "Contents" / "MacOS" / *executable)))
        throw AppUpdateError("The update's application has no program.");

    // One rename puts the new bundle in place: the app is never missing, and the old one lands where
    // the new one was.
    if (::renameat2(AT_FDCWD, bundle.c_str(), AT_FDCWD, bundlePath.c_str(), RENAME_EXCHANGE) != 0)
        throw AppUpdateError("The app could not be replaced: " +
                             std::error_code(errno, std::generic_category()).message() + ".");
    // After the exchange, the path in "bundle" names the old app. An earlier kept copy has to go
    // first, because a directory cannot be renamed over one that is not empty. Errors are ignored
    // as the new app is already in place; an old bundle that could not be moved stays in the
    // staging folder and goes with it.
    const fs::path previous = previousBundlePath(bundlePath);
    fs::remove_all(previous, ignored);
    fs::rename(bundle, previous, ignored);
}

bool AppUpdateInstaller::relaunch(const std::vector<std::string>& arguments) const {
    // The bundle is read afresh from its usual place, so after an install this finds the new app's
    // program name, which may differ from the running one's.
    const common::environment::Bundle info(options_.bundlePath);
    const std::optional<std::string> executable = info.infoString("CFBundleExecutable");
    if (!executable)
        return false;
    const fs::path program = options_.bundlePath / "Contents" / "MacOS" / *executable;
    return platform::workspace::spawn_detached(program, arguments,
                                               platform::workspace::current_environment_with({}))
        .has_value();
}

bool AppUpdateInstaller::removePreviousBundle(const fs::path& bundlePath) {
    std::error_code ignored;
    return fs::remove_all(previousBundlePath(bundlePath), ignored) > 0;
}

}  // namespace tavit::app::update
