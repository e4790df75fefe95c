#include "tavit/app/authorization/Authorization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavit::app::authorization {
namespace {

std::string readAll(CommandOutputHandle& handle) {
    std::string bytes;
    char buffer[256];
    ssize_t count = 0;
    while ((count = ::read(handle.fd(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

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

    CommandOutputHandle output = backEnd.execute(rights, "/bin/echo", {"a b", "$HOME", "it's"});
    EXPECT_EQ(readAll(output), "a b $HOME it's\n");

    try {
        backEnd.execute(rights, "/bin/rm", {"-R", "/nonexistent"});
        ADD_FAILURE() << "ran a tool the user did not authorise";
    } catch (const AuthorizationError& error) {
        EXPECT_EQ(error, AuthorizationError(AuthorizationError::Case::exec, EPERM));
    }
    // Without an authorization the call obtains its own for the one tool.
    CommandOutputHandle own = backEnd.execute("/bin/echo  x");
    EXPECT_EQ(readAll(own), " x\n");

    EXPECT_THROW(PkexecAuthorization("/nonexistent/pkexec").create({"/bin/echo"}, std::nullopt),
                 AuthorizationError);
    try {
        backEnd.create({"/nonexistent/tool"}, std::nullopt);
        ADD_FAILURE() << "authorised a missing tool";
    } catch (const AuthorizationError& error) {
        EXPECT_EQ(error.errorCase(), AuthorizationError::Case::copyRights);
    }
}

}  // namespace
}  // namespace tavit::app::authorization
