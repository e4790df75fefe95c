// Whether a configuration profile switches the add-in's macro code off: the installed profiles, as the
// system's "profiles" tool lists them, searched for "VisualBasicEntirelyDisabled" set to true in an
// Office or PowerPoint payload.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/log/Logger.h"
#include "tavit/plist/PropertyList.h"

namespace tavit::app::utils {

struct Policy {
    std::string Name;
    std::optional<std::string> ProfileUUID;
    std::optional<std::string> PayloadType;
    std::optional<std::string> PayloadIdentifier;

    // "Policy(Name: VisualBasicEntirelyDisabled, ProfileUUID: Optional("..."), ...)"
    std::string description() const;
    friend bool operator==(const Policy&, const Policy&) = default;
};

// Where the shell and the profiles tool are; the command line names the tool only through the shell's $0,
// so no path is ever read as shell syntax.
struct ProfilesTools {
    std::filesystem::path shell = "/bin/zsh";
    std::string profiles = "profiles";
};

class ProfilesPoliciesUtil {
  public:
    static constexpr const char* kDisabledKey = "VisualBasicEntirelyDisabled";

    using Tools = ProfilesTools;

    // False at once, without running anything or logging, where the shell or the profiles tool is missing
    // (this platform has neither managed profiles nor a tool for them).
    static bool isAddinDisabled(const Tools& tools = Tools{}, const platform::log::Logger& log = logger());
    // Whether the shell and the profiles tool (a path, or a name looked up on PATH) can be run.
    static bool hasProfilesTool(const Tools& tools);

    // Everything `command` wrote to its standard output and standard error, run by `shell -c command`
    // with `arguments` as $0, $1 ...; empty when the shell cannot be started.
    static std::string runShellCommand(const std::string& command, const std::filesystem::path& shell,
                                       const std::vector<std::string>& arguments = {});

    static std::optional<platform::plist::Dictionary> parsePlistString(
        std::string_view text, const platform::log::Logger& log = logger());

    static std::optional<Policy> findPolicies(const std::optional<platform::plist::Dictionary>& dictionary,
                                              std::string_view key);

    // "ProfilesPoliciesUtil", made on first use.
    static const platform::log::Logger& logger();
};

}  // namespace tavit::app::utils
