// The three ways the app computes an InstallationState:
//   - the full check, which inspects what is on disk: the package path registered in Office's registration
//     database, the version stamp of the installed add-in library, the web-process extension the library
//     needs beside it (whatever the library's version) and, when the versions are the same, the code
//     identity inside the registered package;
//   - the quick state, from the version the app remembered after its last successful installation;
//   - the state of the installed copy of the app, from its bundle's version.
//
// The full check and the package read run on the background executor given at construction; their
// awaiters resume on their own executors. The other operations run on the caller's thread. Nothing here
// writes anything.
#pragma once

#include <filesystem>
#include <string>

#include "tavit/app/utils/CheckInstallationError.h"
#include "tavit/app/utils/DylibVersion.h"
#include "tavit/app/utils/InstallationState.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/common/ppam/PpamCodeIdentity.h"
#include "tavit/result/Result.h"
#include "tavit/settings/UserDefaults.h"

namespace tavit::app::utils {

// What the full check finds, or why it could not look.
using CheckOutcome = platform::Result<InstallationState, CheckInstallationError>;
// A package's code identity, or unableToReadPpamCodeIdentity.
using IdentityResult = platform::Result<std::string, CheckInstallationError>;
// The installed library's version stamp, or unableToReadDylibVersion.
using DylibVersionResult = platform::Result<DylibVersion, CheckInstallationError>;
// Nothing, or unableToReadWebExtension.
using WebExtensionResult = platform::Result<void, CheckInstallationError>;

class InstallationCheck {
  public:
    struct Options {
        // Reads the registered "Path".
        common::officeregistry::OfficeRegistry registry;
        // OfficeContainer's installedLibraryURL and installedAppURL.
        std::filesystem::path installedLibraryPath;
        // OfficeContainer's installedWebExtensionURL: what the library needs at run time, beside it.
        std::filesystem::path installedWebExtensionPath;
        std::filesystem::path installedAppPath;
        // The app's own settings, which hold the remembered version.
        platform::settings::UserDefaults appDefaults;
        // Where the full check reads the files.
        platform::async::Executor& background;
    };

    // The settings key the install flow writes after a successful installation and uninstallation removes.
    static constexpr const char* kInstalledVersionKey = "InstalledPowerpointAddinMarketingVersion";
    // The package entry that carries the code identity, and how much of it is read.
    static constexpr const char* kAppXmlEntry = common::ppam::kAppXmlEntry;
    static constexpr std::size_t kExtractionBlockSize = common::ppam::kExtractionBlockSize;

    explicit InstallationCheck(Options options);

    // marketingVersion and addinCodeIdentity: those of the app's build information. Fails only with
    // permissionDeniedToPowerpointContainer or powerpointNotInstalledOrNeverLaunched; every other problem
    // is a damagedInstallation state.
    platform::async::Task<CheckOutcome> checkInstallationState(std::string marketingVersion,
                                                               std::string addinCodeIdentity) const;

    // Never throws.
    InstallationState quickInstallationState(const std::string& marketingVersion) const;
    // About the app bundle in the Applications folder. Never throws.
    InstallationState isSameAppVersionInstalled(const std::string& marketingVersion) const;

    // The version stamp, or unableToReadDylibVersion.
    DylibVersionResult getInstalledDylibVersion() const;
    // Fails with unableToReadWebExtension when the library's web-process extension is not a file beside
    // it, or not the one the installed library was built with.
    WebExtensionResult checkInstalledWebExtension() const;
    // The identity stored in the package at `path`, or unableToReadPpamCodeIdentity.
    platform::async::Task<IdentityResult> getPpamCodeIdentity(std::filesystem::path path) const;

    // What getPpamCodeIdentity does, on the caller's thread.
    static IdentityResult readPpamCodeIdentity(const std::filesystem::path& path);

  private:
    Options options_;
};

}  // namespace tavit::app::utils
