// The well-known locations that the app shares with the add-in library. Each is a path computed once;
// nothing here touches the disk.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavit::common::officeregistry {

// The folders an update of the add-in leaves in the add-in folder while it runs: one installation's
// transaction folder is this prefix and a new upper-case UUID, renamed to the finished prefix (same UUID)
// once nothing in it is needed any more, then removed. The library and the app both clean them up.
inline constexpr std::string_view kAddinUpdateTransactionPrefix = ".TavitUpdateTransaction-";
inline constexpr std::string_view kAddinUpdateFinishedPrefix = ".TavitUpdateFinished-";

class OfficeContainer {
  public:
    // home: the user's home folder, whose Library holds the containers; applications: the computer-wide
    // Applications folder.
    OfficeContainer(const std::filesystem::path& home, const std::filesystem::path& applications);

    // The locations of the running process, made on first use.
    static const OfficeContainer& shared();

    // Office's shared group container, "UBF8T346G9.Office".
    const std::filesystem::path& groupContainerURL() const { return groupContainer_; }
    const std::filesystem::path& registrationDatabaseURL() const { return registrationDatabase_; }
    const std::filesystem::path& addinFolderURL() const { return addinFolder_; }
    const std::filesystem::path& installedPpamURL() const { return installedPpam_; }
    const std::filesystem::path& installedLibraryURL() const { return installedLibrary_; }
    // What the library needs at run time travels beside it: the folder of its web-process extension and
    // the extension in it, where the library looks for them from its own location.
    const std::filesystem::path& installedWebExtensionsURL() const { return installedWebExtensions_; }
    const std::filesystem::path& installedWebExtensionURL() const { return installedWebExtension_; }
    const std::filesystem::path& powerPointContainerURL() const { return powerPointContainer_; }
    // Where the library, inside PowerPoint's container, keeps the update it downloaded until it installs it.
    const std::filesystem::path& stagedAddinUpdateURL() const { return stagedAddinUpdate_; }
    const std::filesystem::path& addinLogsDirectoryURL() const { return addinLogsDirectory_; }
    const std::filesystem::path& appLogsDirectoryURL() const { return appLogsDirectory_; }
    const std::filesystem::path& installedAppURL() const { return installedApp_; }

  private:
    std::filesystem::path groupContainer_;
    std::filesystem::path registrationDatabase_;
    std::filesystem::path addinFolder_;
    std::filesystem::path installedPpam_;
    std::filesystem::path installedLibrary_;
    std::filesystem::path installedWebExtensions_;
    std::filesystem::path installedWebExtension_;
    std::filesystem::path powerPointContainer_;
    std::filesystem::path stagedAddinUpdate_;
    std::filesystem::path addinLogsDirectory_;
    std::filesystem::path appLogsDirectory_;
    std::filesystem::path installedApp_;
};

}  // namespace tavit::common::officeregistry
