// The app's privileged command runner: one shell command line run as the administrator, judged by the exit
// status the shell prints after it. Paths that reach a command line go through shellQuoted.
#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "tavit/app/authorization/Authorization.h"

namespace tavit::app::privileged {

// The shell that runs a privileged command line.
inline constexpr const char* kPrivilegedShell = "/bin/sh";

struct CommandResult {
    std::optional<std::int64_t> exitCode;
    std::optional<std::string> output;

    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

class ExecuteWithPrivilegesError : public std::exception {
  public:
    // commandFailed, the only case.
    ExecuteWithPrivilegesError(std::string command, std::optional<std::int64_t> exitCode,
                               std::optional<std::string> commandOutput);

    const std::string& command() const { return command_; }
    const std::optional<std::int64_t>& exitCode() const { return exitCode_; }
    const std::optional<std::string>& commandOutput() const { return commandOutput_; }
    // "Unable to execute command `<command>` in privileged mode.", then " Exit code: <n>" and " Output:
    // <text>" for the parts present.
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string command_;
    std::optional<std::int64_t> exitCode_;
    std::optional<std::string> commandOutput_;
    std::string text_;
};

// `text` between single quotes, each single quote in it written as '"'"': one shell word, taken literally.
std::string shellQuoted(std::string_view text);

// Reads the output to its end: the last non-empty line is the exit status, the lines before it (empty ones
// dropped, joined with "\n") the output. Neither part when the output is not UTF-8, has no line, or its last
// line is not `statusPrefix` followed by a whole decimal number.
CommandResult parseCommandResult(authorization::CommandOutputHandle& handle,
                                 std::string_view statusPrefix = {});
CommandResult parseCommandResult(std::string_view output, std::string_view statusPrefix = {});

// Runs `command` in a subshell of the privileged shell with its standard error merged into its output; the
// shell then prints the subshell's exit status on a line of its own, after a marker made for this call, so
// that neither an `exit` in the command nor its output can stand in for the status. Returns the result
// when the exit status is 0; throws ExecuteWithPrivilegesError otherwise, or the back end's
// AuthorizationError unchanged (an exec error too when pkexec refused and ran nothing). Traces the command on `trace` (not the log).
CommandResult executeWithPrivileges(const std::string& command,
                                    const authorization::AuthorizationRef& authorization,
                                    authorization::Authorization& backEnd, std::ostream& trace = std::cout);

}  // namespace tavit::app::privileged
