/*
 * Finds out whether a managed configuration profile disables the add-in. It first makes sure that
 * a shell and the profiles tool can be executed, then runs the tool through the shell, parses the
 * property list it prints and searches the Office and PowerPoint payloads for the disabling flag.
 * A step that yields nothing usable counts as no policy, so the add-in is treated as disabled only
 * when a flag is found set to true.
 */
#include "tavit/app/utils/ProfilesPoliciesUtil.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"
#include "tavit/workspace/ChildProcess.h"

namespace tavit::app::utils {

namespace {

using platform::plist::Array;
using platform::plist::Dictionary;
using platform::plist::Value;

// With "-c", the shell assigns the first argument after the command to $0, so the tool's path
// arrives as an argument. The quotes keep a path with spaces in one piece, and its characters are
// not read as shell syntax.
constexpr const char* kListCommand = "\"$0\" list -output stdout-xml";
constexpr const char* kOfficePayloadType = "com.microsoft.office";
constexpr const char* kPowerPointPayloadType = "com.microsoft.powerpoint";

// A missing key and a value that is not a string both give nullopt.
std::optional<std::string> textValue(const Dictionary& dictionary, std::string_view key) {
    const Value* value = platform::plist::find(dictionary, key);
    if (value == nullptr || value->as<std::string>() == nullptr)
        return std::nullopt;
    return *value->as<std::string>();
}

std::string printed(const std::optional<std::string>& value) {
    return value ? "Optional(\"" + *value + "\")" : "nil";
}

}  // namespace

std::string Policy::description() const {
    return "Policy(Name: \"" + Name + "\", ProfileUUID: " + printed(ProfileUUID) +
           ", PayloadType: " + printed(PayloadType) + ", PayloadIdentifier: " + printed(PayloadIdentifier) +
           ")";
}

// Created on the first call, which C++ makes safe when several threads arrive at once, and shared
// from then on.
const platform::log::Logger& ProfilesPoliciesUtil::logger() {
    static const platform::log::Logger log("ProfilesPoliciesUtil");
    return log;
}

bool ProfilesPoliciesUtil::hasProfilesTool(const Tools& tools) {
    // The tool is started through this shell, so without the shell the tool's presence is of no
    // use.
    if (::access(tools.shell.c_str(), X_OK) != 0)
        return false;
    // A name with a slash is a path and is tested as it stands; a bare name is looked up in the
    // PATH folders, as a shell does.
    if (tools.profiles.find('/') != std::string::npos)
        return ::access(tools.profiles.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        // With the PATH "/opt/bin::/bin" the passes try /opt/bin, the current folder for the empty
        // entry, and /bin. The last entry has no colon after it, so substr takes the rest and the
        // loop ends after testing it.
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? std::string(".") : std::string(folder)) / tools.profiles;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos)
            return false;
        folders.remove_prefix(colon + 1);
    }
}

bool ProfilesPoliciesUtil::isAddinDisabled(const Tools& tools, const platform::log::Logger& log) {
    // Where no tool reports managed profiles, none can be in force: no policy, and nothing to log.
    if (!hasProfilesTool(tools))
        return false;
    const std::string output = runShellCommand(kListCommand, tools.shell, {tools.profiles});
    // The policy holds copies of its strings, so it stays valid after the parsed dictionary, a
    // temporary, is gone.
    const std::optional<Policy> policy = findPolicies(parsePlistString(output, log), kDisabledKey);
    if (!policy)
        return false;
    log.error("Addin disabled by profiles policy: " + policy->description());
    return true;
}

std::string ProfilesPoliciesUtil::runShellCommand(const std::string& command,
                                                  const std::filesystem::path& shell,
                                                  const std::vector<std::string>& arguments) {
    // The order matters: the shell takes the string after "-c" as the command and the remaining
    // ones as $0, $1 and so on.
    std::vector<std::string> argv{"-c", command};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
        platform::workspace::ChildProcess child = platform::workspace::ChildProcess::spawn(
            shell, platform::workspace::SpawnOptions::with_arguments(std::move(argv)).capturing_output());
        // Read before waiting, since a child that fills its output pipe would block and never exit
        // if nobody emptied it. The exit status is not examined.
        std::string output = child.read_output();
        // Reaped, so that no finished shell stays behind as a zombie.
        child.wait();
        return output;
    } catch (const std::system_error&) {
        // A system error, such as a shell that cannot be started, gives an empty output rather
        // than an exception.
        return {};
    }
}

std::optional<Dictionary> ProfilesPoliciesUtil::parsePlistString(std::string_view text,
                                                                 const platform::log::Logger& log) {
    // Checked first, so that badly encoded output is logged as such and never reaches the parser.
    if (!platform::text::is_valid_utf8(text)) {
        log.error("Failed to convert string to Data");
        return std::nullopt;
    }
    try {
        Value root = platform::plist::parse(text);
        // A well-formed list whose root is not a dictionary gives nullopt without a log entry,
        // unlike a parse error.
        if (auto* dictionary = std::get_if<Dictionary>(&root.content))
            return std::move(*dictionary);
        return std::nullopt;
    } catch (const platform::plist::ParseError& error) {
        log.error(std::string("Error parsing plist: ") + platform::text::quote(error.what()));
        return std::nullopt;
    }
}

std::optional<Policy> ProfilesPoliciesUtil::findPolicies(const std::optional<Dictionary>& dictionary,
                                                         std::string_view key) {
    if (!dictionary || dictionary->empty())
        return std::nullopt;
    // Takes the value of the first entry, whatever its key, and expects an array of profiles
    // there.
    const Array* profiles = dictionary->front().second.as<Array>();
    if (profiles == nullptr)
        return std::nullopt;
    for (const Value& profileValue : *profiles) {
        // From here down, an entry of an unexpected shape is skipped instead of ending the search,
        // so one odd profile does not hide a policy in a later one.
        const Dictionary* profile = profileValue.as<Dictionary>();
        if (profile == nullptr || profile->empty())
            continue;
        const Value* items = platform::plist::find(*profile, "ProfileItems");
        const Array* payloads = items != nullptr ? items->as<Array>() : nullptr;
        if (payloads == nullptr)
            continue;
        for (const Value& payloadValue : *payloads) {
            const Dictionary* payload = payloadValue.as<Dictionary>();
            if (payload == nullptr || payload->empty())
                continue;
            const std::optional<std::string> type = textValue(*payload, "PayloadType");
            if (!type || (*type != kOfficePayloadType && *type != kPowerPointPayloadType))
                continue;
            const Value* content = platform::plist::find(*payload, "PayloadContent");
            const Dictionary* settings = content != nullptr ? content->as<Dictionary>() : nullptr;
            const Value* flag = settings != nullptr ? platform::plist::find(*settings, key) : nullptr;
            // The flag must be a boolean that is true. A payload that sets it to false is passed
            // over, so it does not cancel a true flag in a later payload.
            if (flag == nullptr || flag->as<bool>() == nullptr || !*flag->as<bool>())
                continue;
            // The first match ends the search; further policies are not reported.
            return Policy{std::string(key), textValue(*payload, "PayloadUUID"), type,
                          textValue(*payload, "PayloadIdentifier")};
        }
    }
    return std::nullopt;
}

}  // namespace tavit::app::utils
