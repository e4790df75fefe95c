/*
 * Drives executeWithPrivileges with a back end that starts real processes as the current user, so
 * quoting, merged output and the status line are checked against a live shell without a password.
 * The fixture makes one authorization up front; run passes it on with the back end and a trace
 * stream, and failure turns the expected exception into a value. Tests set the back end's optional
 * statuses before a call and read its recorded calls and creation count afterwards. The parser and
 * the quoting helper are tested on their own, with no process started.
 */
#include "tavit/app/privileged/ExecuteWithPrivileges.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavit::app::privileged {
namespace {

namespace fs = std::filesystem;
using authorization::AuthorizationError;
using authorization::AuthorizationRef;
using authorization::AuthorizationRights;
using authorization::CommandOutputHandle;

// Runs the tools as the user (no password) and records what it was asked; a status makes a call fail.
class ScriptedAuthorization : public authorization::Authorization {
  public:
    struct Call {
        std::string path;
        std::vector<std::string> arguments;
    };

    AuthorizationRef create(const std::set<std::string>& paths,
                            const std::optional<std::string>& prompt) override {
        ++creations;
        if (createStatus)
            throw AuthorizationError(AuthorizationError::Case::copyRights, *createStatus);
        auto rights = std::make_shared<const AuthorizationRights>(AuthorizationRights{paths, prompt});
        lastCreated = rights;
        return rights;
    }

    std::optional<int> createStatus;
    std::optional<int> execStatus;
    int creations = 0;
    // Weak, so that it does not keep the rights alive itself: it expires as soon as the last
    // AuthorizationRef to them is gone.
    std::weak_ptr<const AuthorizationRights> lastCreated;
    std::vector<Call> calls;

  protected:
    CommandOutputHandle executeAuthorized(const AuthorizationRights&, const std::string& path,
                                          const std::vector<std::string>& arguments) override {
        // Recorded before the statuses are looked at, so a call that is made to fail still shows
        // up in calls.
        calls.push_back({path, arguments});
        if (execStatus)
            throw AuthorizationError(AuthorizationError::Case::exec, *execStatus);
        // The spawned shell prints nothing, so its exit status is all the caller has to go by.
        // execStatus is checked first and wins when both are set.
        if (exitInstead)
            return authorization::spawnWithOutputPipe(
                {"/bin/sh", "-c", "exit " + std::to_string(*exitInstead)});
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return authorization::spawnWithOutputPipe(argv);
    }

  public:
    // Exits with this status without running the tool, as pkexec does when it refuses.
    std::optional<int> exitInstead;
};

TEST(ParseCommandResult, TakesTheExitStatusFromTheLastNonEmptyLine) {
    // A default CommandResult means that no status was found. "done0" has none because the number
    // must fill its line, "0 " because of the trailing space, and the 0xFF case because that byte
    // is never valid UTF-8. Blank lines are dropped: "\n\na\n\n\nb\n\n0\n\n" leaves a, b and 0,
    // hence status 0 and "a\nb". CR LF, U+2028, U+0085 and the vertical tab count as line breaks
    // too. That literal is split because a c or d right after a \x escape would be read as another
    // hex digit.
    const struct {
        std::string output;
        CommandResult expected;
    } cases[] = {
        {"0\n", {0, ""}},
        {"a\nb\n1\n", {1, "a\nb"}},
        {"done0\n", {}},
        {"\n\na\n\n\nb\n\n0\n\n", {0, "a\nb"}},
        {"a\r\nb\xE2\x80\xA8"
         "c\xC2\x85"
         "d\v-3",
         {-3, "a\nb\nc\nd"}},
        {"", {}},
        {"\n\n", {}},
        {"bad \xFF\n0\n", {}},
        {"0 \n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(parseCommandResult(c.output), c.expected);
    }
    // With a status marker only a last line that carries it counts.
    EXPECT_EQ(parseCommandResult("a\nm:0\n", "m:"), (CommandResult{0, "a"}));
    // The marked line is not searched for further up: the last line is a bare 0, so there is no
    // status at all.
    EXPECT_EQ(parseCommandResult("m:0\n0\n", "m:"), CommandResult{});
    EXPECT_EQ(parseCommandResult("0\n", "m:"), CommandResult{});
}

TEST(ShellQuoted, MakesOneLiteralWord) {
    EXPECT_EQ(shellQuoted("/Applications/Tavit.app"), "'/Applications/Tavit.app'");
    // A single quote cannot be escaped inside single quotes, so the word is closed, a
    // double-quoted ' follows and the quoting opens again: 'it' "'" 's', which the shell joins
    // into one word.
    EXPECT_EQ(shellQuoted("it's"), "'it'\"'\"'s'");
}

class ExecuteWithPrivilegesTest : public ::testing::Test {
  protected:
    ExecuteWithPrivilegesTest() {
        std::string pattern = (fs::temp_directory_path() / "tavit-privileged-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~ExecuteWithPrivilegesTest() override { fs::remove_all(root_); }

    CommandResult run(const std::string& command) {
        return executeWithPrivileges(command, rights_, backEnd_, trace_);
    }

    // For commands that must fail. Success is recorded as a test failure and gives nullopt, so
    // callers assert on the result before they read it; an exception of another type passes
    // through to the test.
    std::optional<ExecuteWithPrivilegesError> failure(const std::string& command) {
        try {
            run(command);
            ADD_FAILURE() << "succeeded";
        } catch (const ExecuteWithPrivilegesError& error) {
            return error;
        }
        return std::nullopt;
    }

    fs::path root_;
    ScriptedAuthorization backEnd_;
    // Built from backEnd_, so it must stay declared after it. It also means creations is already 1
    // when a test body starts.
    AuthorizationRef rights_ = backEnd_.create({kPrivilegedShell}, std::nullopt);
    std::ostringstream trace_;
};

TEST_F(ExecuteWithPrivilegesTest, QuotedPathsAreOperatedOnAsTheyAre) {
    // Each special character here would act if the quoting let it through: the $(touch pwned)
    // would leave a file behind, which the checks for "pwned" look for.
    const fs::path source = root_ / "Tavit it's \"$(touch pwned)\" `x`.app";
    fs::create_directories(source / "Contents");
    std::ofstream(source / "Contents" / "Info.plist") << "plist";
    const fs::path destination = root_ / "Apps 'quoted'" / "Tavit.app";
    // Only the parent is made: cp -R into an existing destination folder would put the copy one
    // level deeper.
    fs::create_directories(destination.parent_path());

    const std::string copy =
        "/bin/cp -R " + shellQuoted(source.string()) + " " + shellQuoted(destination.string());
    EXPECT_EQ(run(copy), (CommandResult{0, ""}));
    EXPECT_TRUE(fs::exists(destination / "Contents" / "Info.plist"));
    EXPECT_EQ(run("/bin/rm -R " + shellQuoted(source.string())), (CommandResult{0, ""}));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(root_ / "pwned"));

    ASSERT_EQ(backEnd_.calls.size(), 2u);
    EXPECT_EQ(backEnd_.calls[0].path, kPrivilegedShell);
    ASSERT_EQ(backEnd_.calls[0].arguments.size(), 2u);
    EXPECT_EQ(backEnd_.calls[0].arguments[0], "-c");
    // The line break before the parenthesis ends a trailing # comment, which would otherwise
    // swallow the rest of the line. The parentheses make a subshell, so an exit in the command
    // ends only that and printf still runs.
    EXPECT_TRUE(backEnd_.calls[0].arguments[1].starts_with("(" + copy + "\n) 2>&1 ; printf"));
    EXPECT_TRUE(trace_.str().starts_with("\"Executing command: `/bin/cp -R '"));
    // The trace shows the command as a quoted string, so its inner double quotes appear with a
    // backslash.
    EXPECT_NE(trace_.str().find("\\\"$(touch pwned)\\\""), std::string::npos) << trace_.str();
}

TEST_F(ExecuteWithPrivilegesTest, OnlyAZeroStatusLineIsSuccess) {
    // The merge of standard error applies to the command line's last command: a script is one command.
    const auto script = [](const std::string& text) { return "/bin/sh -c " + shellQuoted(text); };
    EXPECT_EQ(run(script("printf 'one\\n\\ntwo\\n'; echo oops >&2")), (CommandResult{0, "one\ntwo\noops"}));

    const std::string failing = script("printf 'x\\ny\\n'; exit 1");
    auto failed = failure(failing);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exitCode(), 1);
    EXPECT_EQ(failed->commandOutput(), "x\ny");
    EXPECT_EQ(failed->what(),
              "Unable to execute command `" + failing + "` in privileged mode. Exit code: 1 Output: x\ny");

    // Output without a final line break stays apart from the status line.
    EXPECT_EQ(run("printf done"), (CommandResult{0, "done"}));

    // Neither output that looks like a status nor an exit before the status line passes for success.
    for (const std::string& forged : {std::string("printf 0; exit 3"), std::string("echo 0; exit 3"),
                                      script("printf '0\\n'; exit 3"), std::string("echo 0; false")}) {
        SCOPED_TRACE(forged);
        // The 0 is the command's own output: "printf 0; exit 3" ends with status 3 and "echo 0;
        // false" with 1, so both must fail and hand the 0 back as output.
        failed = failure(forged);
        ASSERT_TRUE(failed);
        EXPECT_NE(failed->exitCode(), 0);
        EXPECT_EQ(failed->commandOutput(), "0");
    }
    // A comment at the end of the command does not hide the status.
    EXPECT_EQ(run("echo hi # a comment"), (CommandResult{0, "hi"}));
}

// pkexec that ran nothing (refused, or no authority to ask) exits 126 or 127 with no output: an
// authorization failure, not a command that failed.
TEST_F(ExecuteWithPrivilegesTest, PkexecsRefusalIsAnAuthorizationError) {
    const struct {
        int status;
        int errnoStatus;
    } cases[] = {{126, ECANCELED}, {127, EACCES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        backEnd_.exitInstead = c.status;
        try {
            run("true");
            ADD_FAILURE() << "ran";
        } catch (const AuthorizationError& error) {
            EXPECT_EQ(error, AuthorizationError(AuthorizationError::Case::exec, c.errnoStatus));
        }
    }
}

TEST_F(ExecuteWithPrivilegesTest, AuthorizationFailuresPassUnchangedAndAnOwnAuthorizationIsReleased) {
    backEnd_.execStatus = EACCES;
    try {
        run("true");
        ADD_FAILURE() << "ran";
    } catch (const AuthorizationError& error) {
        EXPECT_EQ(error, AuthorizationError(AuthorizationError::Case::exec, EACCES));
    }

    // Cleared, or the next call would still fail in executeAuthorized.
    backEnd_.execStatus.reset();
    const int before = backEnd_.creations;
    // Null rights make the function ask the back end for an authorization of its own, hence one
    // more creation.
    EXPECT_EQ(executeWithPrivileges("true", nullptr, backEnd_, trace_), (CommandResult{0, ""}));
    EXPECT_EQ(backEnd_.creations, before + 1);
    // create has overwritten lastCreated, so this watches the function's own authorization and not
    // rights_, which the fixture still holds.
    EXPECT_TRUE(backEnd_.lastCreated.expired());

    backEnd_.createStatus = EPERM;
    EXPECT_THROW(executeWithPrivileges("true", nullptr, backEnd_, trace_), AuthorizationError);
}

}  // namespace
}  // namespace tavit::app::privileged
