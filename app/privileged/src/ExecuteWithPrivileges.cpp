/*
 * Wraps a command in a shell line, has the authorization back end run it, and judges the result by
 * a marked status line in the output. executeWithPrivileges makes a fresh marker, adds a printf of
 * it behind the subshell and gives the output to parseCommandResult, which reads the descriptor to
 * its end and splits the text into lines. The last line must carry the marker and a number; the
 * lines before it become the command's output. The tool's own exit status decides something only
 * when no such line was found.
 */
#include "tavit/app/privileged/ExecuteWithPrivileges.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "tavit/text/Codec.h"
#include "tavit/text/DecimalInteger.h"

namespace tavit::app::privileged {

namespace {

// The text in double quotes with quotes, backslashes and control characters escaped: a trace line that a
// command with line breaks cannot split or forge.
std::string escapedQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Lines at every line break Unicode knows (LF, VT, FF, CR, CR LF, NEL, LS, PS), empty ones dropped.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    const auto end = [&] {
        if (!current.empty())
            lines.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next line is
        // gathered.
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            // CR LF needs no case of its own: CR ends the line, then LF ends an empty one, which
            // is dropped.
            end();
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            end();
            // Steps over the second byte of NEL (C2 85); other characters that start with C2 reach
            // the last branch and are kept.
            i += 1;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            end();
            i += 2;
        } else {
            current += static_cast<char>(c);
        }
    }
    // The text may end without a line break, so what is left counts as a line too.
    end();
    return lines;
}

// "status-" and 32 random hexadecimal digits, then ":": text a command's output cannot know beforehand.
std::string statusMarker() {
    std::random_device random;
    std::string marker = "status-";
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        // One 32-bit word gives eight digits, lowest four bits first: 0x1234abcd adds "dcba4321".
        std::uint32_t word = random();
        for (int digit = 0; digit < 8; ++digit, word >>= 4)
            marker.push_back(kHex[word & 0xf]);
    }
    return marker + ":";
}

}  // namespace

ExecuteWithPrivilegesError::ExecuteWithPrivilegesError(std::string command,
                                                       std::optional<std::int64_t> exitCode,
                                                       std::optional<std::string> commandOutput)
    : command_(std::move(command)), exitCode_(exitCode), commandOutput_(std::move(commandOutput)) {
    text_ = "Unable to execute command `";
    text_ += command_;
    text_ += "` in privileged mode.";
    if (exitCode_) {
        text_ += " Exit code: ";
        text_ += std::to_string(*exitCode_);
    }
    if (commandOutput_) {
        text_ += " Output: ";
        text_ += *commandOutput_;
    }
}

std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\"'\"'";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

CommandResult parseCommandResult(std::string_view output, std::string_view statusPrefix) {
    if (!platform::text::is_valid_utf8(output))
        return {};
    std::vector<std::string> lines = nonEmptyLines(output);
    if (lines.empty() || !lines.back().starts_with(statusPrefix))
        return {};
    // With the prefix "status-ab:" the line "status-ab:12" leaves "12" to parse.
    const std::optional<std::int64_t> exitCode =
        platform::text::parse_decimal_integer(std::string_view(lines.back()).substr(statusPrefix.size()));
    if (!exitCode)
        return {};
    lines.pop_back();
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += lines[i];
    }
    // "a\n\nb\n" before the status line gives "a\nb". A command that printed nothing gives an
    // empty output, which is present, unlike the missing one of the early returns.
    return {exitCode, std::move(joined)};
}

CommandResult parseCommandResult(authorization::CommandOutputHandle& handle, std::string_view statusPrefix) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(handle.fd(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // A failed read drops the bytes gathered so far, since the status line comes last and
            // may not have arrived.
            return {};
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return parseCommandResult(bytes, statusPrefix);
}

CommandResult executeWithPrivileges(const std::string& command,
                                    const authorization::AuthorizationRef& authorization,
                                    authorization::Authorization& backEnd, std::ostream& trace) {
    // One piece: the logger's thread may write its lines to the same output.
    trace << escapedQuoted("Executing command: `" + command + "`") + "\n";
    const std::string marker = statusMarker();
    // The command's own line ends before the parenthesis, so that a comment in it cannot swallow it.
    std::string line = "(";
    // For the command "ls" the shell gets "(ls", a new line, then ") 2>&1 ; printf ...". The
    // printf starts with a line break so that output ending in the middle of a line cannot run
    // into the marker.
    line.append(command).append("\n) 2>&1 ; printf '\\n%s%d\\n' '").append(marker).append("' \"$?\"");
    CommandResult result;
    std::optional<int> toolStatus;
    {
        authorization::CommandOutputHandle output =
            backEnd.execute(authorization, kPrivilegedShell, {"-c", line});
        result = parseCommandResult(output, marker);
        // Waits only after the output has been read: a child blocked on a full pipe would never
        // exit.
        toolStatus = output.wait();
    }
    // An empty exit code does not equal 0, so a missing status line goes on to the failures below.
    if (result.exitCode == 0)
        return result;
    // Nothing ran: the shell always prints a status and exits 0 after it, so these are pkexec's answers.
    if (!result.exitCode && toolStatus) {
        if (const auto refusal = authorization::PkexecAuthorization::refusalStatus(*toolStatus))
            throw authorization::AuthorizationError(authorization::AuthorizationError::Case::exec, *refusal);
    }
    throw ExecuteWithPrivilegesError(command, result.exitCode, std::move(result.output));
}

}  // namespace tavit::app::privileged
