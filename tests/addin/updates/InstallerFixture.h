// The installer's tests share a fixture over a temporary add-in folder and a file manager that fails or
// stops chosen operations.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "TestFiles.h"
#include "tavit/addin/updates/AddinUpdateInstaller.h"
#include "tavit/addin/updates/AddinUpdateStager.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/crypto/Hex.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::addin::updates::testing {

namespace fs = std::filesystem;
using platform::files::FileError;
using platform::files::FileManager;
using platform::files::FileResult;

constexpr const char* kNewIdentity = "identity-new";
constexpr const char* kOldLibrary = "library build 11";
constexpr const char* kNewLibrary = "library build 12";
constexpr const char* kOldPpam = "package of identity-running";
constexpr const char* kPreviousLastKnownGood = "library build 10";
constexpr const char* kOldExtension = "Tavit web-process extension, build 11";
constexpr const char* kNewExtension = "Tavit web-process extension, build 12";
constexpr const char* kExtensionPath = "WebExtensions/libTavitWebExtension.so";

// Fails chosen mutating operations, counted from 1 in the order they are asked for; records them all. With
// `stopAt`, the process stops before that operation, as when killed or the power lost: it ends at once
// (Stop::exit), or, for a sweep that must not start a process per step, every operation from then on
// fails with nothing done (Stop::freeze), so that the disk holds what a kill there leaves.
class FaultyFileManager : public FileManager {
  public:
    enum class Stop { exit, freeze };
    explicit FaultyFileManager(std::set<int> failing = {}, int stopAt = 0, Stop stop = Stop::exit)
        : failing_(std::move(failing)), stopAt_(stopAt), stop_(stop) {}

    FileResult<void> create_directory(const fs::path& path, bool intermediate) override {
        if (FileResult<void> checked = check("create " + path.filename().string(), path); !checked)
            return checked;
        return FileManager::create_directory(path, intermediate);
    }
    FileResult<void> move_item(const fs::path& from, const fs::path& to) override {
        if (FileResult<void> checked =
                check("move " + from.filename().string() + " -> " + to.filename().string(), from);
            !checked)
            return checked;
        return FileManager::move_item(from, to);
    }
    FileResult<void> copy_item(const fs::path& from, const fs::path& to) override {
        if (FileResult<void> checked =
                check("copy " + from.filename().string() + " -> " + to.filename().string(), from);
            !checked)
            return checked;
        return FileManager::copy_item(from, to);
    }
    FileResult<void> copy_file_through(const fs::path& from, const fs::path& to,
                                       const std::function<void(std::span<const std::byte>)>& read) override {
        if (FileResult<void> checked =
                check("copy " + from.filename().string() + " -> " + to.filename().string(), from);
            !checked)
            return checked;
        return FileManager::copy_file_through(from, to, read);
    }
    FileResult<void> remove_item(const fs::path& path) override {
        if (FileResult<void> checked = check("remove " + path.filename().string(), path); !checked)
            return checked;
        return FileManager::remove_item(path);
    }
    FileResult<void> link_item(const fs::path& from, const fs::path& to) override {
        if (FileResult<void> checked =
                check("link " + from.filename().string() + " -> " + to.filename().string(), from);
            !checked)
            return checked;
        return FileManager::link_item(from, to);
    }
    FileResult<void> replace_item(const fs::path& from, const fs::path& to) override {
        if (FileResult<void> checked =
                check("replace " + from.filename().string() + " -> " + to.filename().string(), from);
            !checked)
            return checked;
        return FileManager::replace_item(from, to);
    }
    // Counted, and failed when chosen, but never flushed: a stop here ends the process, and no test loses
    // the power, so the flushes would only cost time.
    FileResult<void> synchronize(const fs::path& path) override {
        return check("synchronize " + path.filename().string(), path);
    }
    // Written and renamed into place, without the flush either.
    FileResult<void> write_atomically(const fs::path& path, std::string_view bytes) override {
        if (FileResult<void> checked = check("write " + path.filename().string(), path); !checked)
            return checked;
        const fs::path temporary = path.string() + ".tmp";
        writeFile(temporary, bytes);
        fs::rename(temporary, path);
        return {};
    }

    const std::vector<std::string>& operations() const { return operations_; }
    // Whether the stop was reached.
    bool stopped() const { return stopAt_ > 0 && static_cast<int>(operations_.size()) >= stopAt_; }

  private:
    FileResult<void> check(std::string operation, const fs::path& path) {
        operations_.push_back(std::move(operation));
        const int step = static_cast<int>(operations_.size());
        if (stopAt_ > 0 && step >= stopAt_) {
            if (stop_ == Stop::exit)
                ::_exit(0);
            return platform::fail(FileError("stopped", path, std::make_error_code(std::errc::io_error)));
        }
        if (failing_.count(step) != 0)
            return platform::fail(FileError("injected", path, std::make_error_code(std::errc::io_error)));
        return {};
    }

    std::set<int> failing_;
    int stopAt_;
    Stop stop_;
    std::vector<std::string> operations_;
};

class AddinUpdateInstallerTest : public ::testing::Test {
  public:  // the cases of a table change the fixture through a reference to it
    AddinUpdateInstallerTest() {
        // In memory where the system has a folder for it: the sweeps make thousands of small installations,
        // and some file systems flush a file to the disk when a rename replaces it.
        for (const fs::path& temporary : {fs::path("/dev/shm"), fs::temp_directory_path()}) {
            std::string pattern = (temporary / "tavit-installer-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr) {
                root_ = pattern;
                break;
            }
        }
        paths_ =
            AddinUpdatePaths::from(AddinUpdaterLocations(root_ / "Application Support", root_ / "AddIn"));
        writeFile(paths_.installedLibrary, kOldLibrary);
        writeFile(installedExtension(), kOldExtension);
        writeFile(paths_.installedPpam, kOldPpam);
    }
    ~AddinUpdateInstallerTest() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A package whose app.xml carries `identity`.
    // A package whose app.xml carries `identity`; `extra` makes packages of one identity differ.
    static std::string ppamCarrying(const std::string& identity, const fs::path& scratch,
                                    const std::string& extra = "") {
        std::vector<platform::zip::ZipEntry> entries{
            {"docProps/app.xml",
             R"(<?xml version="1.0"?><op:Properties xmlns:op="urn:p"><op:property name="codeIdentity">)" +
                 identity + "</op:property></op:Properties>"}};
        if (!extra.empty())
            entries.push_back({"extra.txt", extra});
        platform::zip::write_archive(scratch, entries).value();
        std::string bytes = readFile(scratch);
        fs::remove(scratch);
        return bytes;
    }

    void stage(const std::string& build, const std::string& identity,
               const std::string& library = kNewLibrary,
               std::optional<std::string> ppamIdentity = std::nullopt,
               const std::string& addin = "libTavitAddin.dylib",
               const std::string& extension = kNewExtension) {
        fs::remove_all(paths_.stagedDirectory);
        writeFile(
            paths_.stagedDirectory / "manifest.json",
            nlohmann::json{
                {"addin", addin}, {"version", "1.15.0"}, {"build", build}, {"addin_code_identity", identity}}
                .dump());
        writeFile(paths_.stagedDirectory / "libTavitAddin.dylib", library);
        writeFile(paths_.stagedDirectory / kExtensionPath, extension);
        if (ppamIdentity)
            writeFile(paths_.stagedDirectory / "TavitAddin.ppam",
                      ppamCarrying(*ppamIdentity, root_ / "p.zip"));
    }

    fs::path installedExtension() const { return paths_.installedRuntimeFile(kExtensionPath); }

    // The add-in folder before an update of the package and the extension, with a last-known-good library;
    // the authorization of the staged update.
    AddinUpdateInstallAuthorization prepare(bool extensionBefore = true) {
        fs::remove_all(root_ / "AddIn");
        writeFile(paths_.installedLibrary, kOldLibrary);
        if (extensionBefore)
            writeFile(installedExtension(), kOldExtension);
        writeFile(paths_.installedPpam, kOldPpam);
        writeFile(paths_.lastKnownGoodLibrary, kPreviousLastKnownGood);
        stage("12", kNewIdentity, kNewLibrary, kNewIdentity);
        return installer().installAuthorizationForStagedPayload().value();
    }

    // The installer of build 11, with the digest of the extension of the library installed, as the library
    // that runs is that one (none for a library of neither build).
    AddinUpdateInstaller installer() const {
        std::error_code missing;
        const std::string running = fs::is_regular_file(paths_.installedLibrary, missing)
                                        ? readFile(paths_.installedLibrary)
                                        : std::string();
        std::optional<LibraryWebExtension> extension;
        if (running == kOldLibrary || running == kNewLibrary)
            extension = LibraryWebExtension{digestOf(running == kNewLibrary ? kNewExtension : kOldExtension),
                                            installedExtension()};
        return installer(11, extension);
    }

    AddinUpdateInstaller installer(std::int64_t build, std::optional<LibraryWebExtension> extension) const {
        // Stands in for the signature check: a file is "signed" unless it says otherwise.
        return AddinUpdateInstaller(
            platform::log::Logger("AddinUpdateInstaller", log_), build, kRunningIdentity, paths_,
            [](const fs::path& library) -> UpdaterResult<void> {
                if (readFile(library).starts_with("unsigned"))
                    return platform::fail(AddinUpdaterError::runtimeError("bad signature"));
                return {};
            },
            std::move(extension));
    }

    static std::string digestOf(std::string_view bytes) {
        const platform::crypto::Sha256Digest digest = platform::crypto::sha256(bytes);
        return platform::crypto::to_hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
    }

    // Every file under the root with its contents.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), root_).string()] = readFile(entry.path());
        }
        return files;
    }

    bool transactionFolderLeft() const {
        for (const auto& entry : fs::directory_iterator(paths_.installedLibrary.parent_path())) {
            if (entry.path().filename().string().starts_with(kUpdateTransactionFolderPrefix))
                return true;
        }
        return false;
    }

    std::optional<AddinUpdaterError> applyFailure(const AddinUpdateInstallAuthorization& authorization,
                                                  FileManager& files = FileManager::default_manager()) {
        const UpdaterResult<AddinUpdateInstallOutcome> outcome =
            installer().applyStagedUpdateIfAvailable(authorization, files);
        if (!outcome)
            return outcome.error();
        ADD_FAILURE() << "installed";
        return std::nullopt;
    }

    std::vector<std::string> messages(platform::log::Level level) const {
        std::vector<std::string> found;
        for (const auto& record : log_->records()) {
            if (record.level == level)
                found.push_back(record.message);
        }
        return found;
    }

    fs::path root_;
    AddinUpdatePaths paths_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
};

}  // namespace tavit::addin::updates::testing
