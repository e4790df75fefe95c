// Failures of the installation check; what() is the description that logs and error views show.
#pragma once

#include <stdexcept>
#include <string>

namespace tavit::app::utils {

class CheckInstallationError : public std::runtime_error {
  public:
    enum class Kind {
        unableToReadDylibVersion,
        unableToReadPpamCodeIdentity,
        unableToReadWebExtension,
        permissionDeniedToPowerpointContainer,
        powerpointNotInstalledOrNeverLaunched,
    };

    static CheckInstallationError unableToReadDylibVersion(std::string path, std::string reason);
    static CheckInstallationError unableToReadPpamCodeIdentity(std::string path, std::string reason);
    // The library's web-process extension, which travels beside it, is not there.
    static CheckInstallationError unableToReadWebExtension(std::string path, std::string reason);
    static CheckInstallationError permissionDeniedToPowerpointContainer();
    static CheckInstallationError powerpointNotInstalledOrNeverLaunched();

    Kind kind() const { return kind_; }
    // The file and the reason of the reading failures, else empty.
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

  private:
    CheckInstallationError(Kind kind, std::string path, std::string reason, const std::string& description)
        : std::runtime_error(description), kind_(kind), path_(std::move(path)), reason_(std::move(reason)) {}

    Kind kind_;
    std::string path_;
    std::string reason_;
};

}  // namespace tavit::app::utils
