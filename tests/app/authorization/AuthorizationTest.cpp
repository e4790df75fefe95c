#include "tavit/app/authorization/Authorization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "../support/PkexecStandIn.h"

namespace tavit::app::authorization {
namespace {

// Reads in pieces until the tool closes its output. A read error returns -1 and ends the loop too,
// so the caller gets whatever arrived before it.
std::string readAll(CommandOutputHandle& handle) {
    std::string bytes;
    char buffer[256];
    ssize_t count = 0;
    while ((count = ::read(handle.fd(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

// A status that is a known errno gets the system's message, as ENOENT does. Values without one,
// negative or too large, are printed as a number.
TEST(AuthorizationError, NamesTheFailedCallAndTheSystemsMessageOrTheStatus) {
    EXPECT_STREQ(AuthorizationError(AuthorizationError::Case::create, ENOENT).what(),
                 "Unable to create authorization. No such file or directory");
    EXPECT_STREQ(AuthorizationError(AuthorizationError::Case::copyRights, EACCES).what(),
                 "Unable to authorize rights. Permission denied");
    EXPECT_STREQ(AuthorizationError(AuthorizationError::Case::exec, -60005).what(),
                 "Unable to execute command. Status code: -60005");
    EXPECT_STREQ(AuthorizationError(AuthorizationError::Case::exec, 99999).what(),
                 "Unable to execute command. Status code: 99999");
}

// /usr/bin/env in pkexec's place runs the tool as the user: what reaches the tool is exactly what pkexec
// would be handed.
TEST(PkexecAuthorization, RunsOnlyAuthorisedToolsWithTheirArgumentsVerbatim) {
    PkexecAuthorization backEnd("/usr/bin/env");
    const AuthorizationRef rights =
        backEnd.create({"/bin/echo"}, "Tavit wants to install the add-in to PowerPoint.");
    ASSERT_TRUE(rights);
    EXPECT_EQ(rights->prompt, "Tavit wants to install the add-in to PowerPoint.");

    // No shell is involved: "a b" stays one argument, $HOME isn't expanded and the apostrophe
    // needs no quoting. echo joins the three with single spaces.
    CommandOutputHandle output = backEnd.execute(rights, "/bin/echo", {"a b", "$HOME", "it's"});
    EXPECT_EQ(readAll(output), "a b $HOME it's\n");

    try {
        // /bin/rm wasn't in the list given to create(), so execute() refuses it with EPERM. The
        // path doesn't exist, so nothing would be deleted even if the tool did run.
        backEnd.execute(rights, "/bin/rm", {"-R", "/nonexistent"});
        ADD_FAILURE() << "ran a tool the user did not authorise";
    } catch (const AuthorizationError& error) {
        EXPECT_EQ(error, AuthorizationError(AuthorizationError::Case::exec, EPERM));
    }
    // Without an authorization the call obtains its own for the one tool.
    CommandOutputHandle own = backEnd.execute("/bin/echo  x");
    // The command has two spaces after the tool. One separates it from its arguments and the other
    // survives in the output, so blanks are not collapsed.
    EXPECT_EQ(readAll(own), " x\n");

    EXPECT_THROW(PkexecAuthorization("/nonexistent/pkexec").create({"/bin/echo"}, std::nullopt),
                 AuthorizationError);
    try {
        backEnd.create({"/nonexistent/tool"}, std::nullopt);
        ADD_FAILURE() << "authorised a missing tool";
    } catch (const AuthorizationError& error) {
        // A missing tool is already refused in create(), so its error names the rights and not the
        // execution.
        EXPECT_EQ(error.errorCase(), AuthorizationError::Case::copyRights);
    }
}

// The administrator is asked in create(), before any tool runs; pkexec's refusals end it as copyRights.
TEST(PkexecAuthorization, AsksOnceInCreateAndMapsPkexecsRefusals) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in place, so it needs a writable string and not a temporary.
    std::string pattern = (fs::temp_directory_path() / "tavit-pkexec-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const auto standIn = testing::PkexecStandIn::write(folder);
    PkexecAuthorization backEnd(standIn.program.string());

    const struct {
        const char* rule;
        std::optional<OSStatus> refusal;
    } cases[] = {{nullptr, EACCES}, {"dismiss", ECANCELED}, {"deny", EACCES}, {"allow", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule ? c.rule : "no authority");
        if (c.rule)
            standIn.answer(c.rule);
        try {
            const AuthorizationRef rights = backEnd.create({"/bin/cp"}, "prompt");
            // Reached only if create() didn't throw, so a case that expects a refusal fails here.
            EXPECT_FALSE(c.refusal);
            CommandOutputHandle output = backEnd.execute(rights, "/bin/cp", {"--version"});
            EXPECT_FALSE(readAll(output).empty());
            // The output is read to its end before waiting, so a tool can't block on a full pipe
            // while the test waits for its exit.
            EXPECT_EQ(output.wait(), 0);
        } catch (const AuthorizationError& error) {
            ASSERT_TRUE(c.refusal) << error.what();
            EXPECT_EQ(error, AuthorizationError(AuthorizationError::Case::copyRights, *c.refusal));
        }
    }
    // The probe asked once per create(); the allowed one then ran the tool.
    EXPECT_EQ(standIn.requested(),
              "/bin/sh -c exit 0\n/bin/sh -c exit 0\n/bin/sh -c exit 0\n/bin/cp --version\n");
    fs::remove_all(folder);
}

// This machine's own pkexec: without a polkit authority (no system bus) it refuses; with one, the test
// runner is root and is let through.
TEST(PkexecAuthorization, TheSystemsPkexecAnswers) {
    // A missing pkexec skips the test instead of failing it, since the program is not part of the
    // build.
    if (::access(PkexecAuthorization::kDefaultPath, X_OK) != 0)
        GTEST_SKIP() << "pkexec is not installed (scripts/install-deps installs it)";
    PkexecAuthorization backEnd;
    try {
        const AuthorizationRef rights = backEnd.create({"/bin/sh"}, "prompt");
        CommandOutputHandle output = backEnd.execute(rights, "/bin/sh", {"-c", "id -u"});
        // `id -u` prints 0 only for root, which shows that the tool really ran with raised rights.
        EXPECT_EQ(readAll(output), "0\n");
    } catch (const AuthorizationError& error) {
        EXPECT_EQ(error, AuthorizationError(AuthorizationError::Case::copyRights, EACCES)) << error.what();
    }
}

}  // namespace
}  // namespace tavit::app::authorization
