// What the app finds installed, compared with what it carries: the one value from which a flow decides to
// install, update, repair, downgrade or do nothing.
#pragma once

#include <ostream>
#include <string>

namespace tavit::app::utils {

class InstallationState {
  public:
    enum class Case {
        newerVersionInstalled,
        olderVersionInstalled,
        damagedInstallation,
        notInstalled,
        correctVersionInstalled,
    };

    static InstallationState newerVersionInstalled(std::string installedVersion) {
        return {Case::newerVersionInstalled, std::move(installedVersion)};
    }
    static InstallationState olderVersionInstalled(std::string installedVersion) {
        return {Case::olderVersionInstalled, std::move(installedVersion)};
    }
    static InstallationState damagedInstallation(std::string failure) {
        return {Case::damagedInstallation, std::move(failure)};
    }
    static InstallationState notInstalled() { return {Case::notInstalled, {}}; }
    static InstallationState correctVersionInstalled() { return {Case::correctVersionInstalled, {}}; }

    Case kind() const { return case_; }
    // The installed version of the newer and older cases, else empty.
    const std::string& installedVersion() const;
    // Why an installation is damaged, else empty.
    const std::string& failure() const;

    friend bool operator==(const InstallationState&, const InstallationState&) = default;

    // As log lines print it: the case name, followed for the cases with a text by the label and the quoted
    // text, e.g. olderVersionInstalled(installedVersion: "1.13.0").
    std::string description() const;

  private:
    InstallationState(Case kind, std::string text) : case_(kind), text_(std::move(text)) {}

    Case case_;
    std::string text_;
};

inline std::ostream& operator<<(std::ostream& out, const InstallationState& state) {
    return out << state.description();
}

}  // namespace tavit::app::utils
