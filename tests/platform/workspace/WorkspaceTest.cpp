/*
 * Uses a small shell script in place of the system's URL opener to check which URLs are passed on
 * and in what form. The script appends its arguments to a file that the tests read back, and an
 * environment variable sets its exit status, so both the call and its failure can be observed. The
 * recording workspace is checked separately for which URLs it keeps and what it answers.
 */
#include "tavit/workspace/Workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavit::platform::workspace {
namespace {

namespace fs = std::filesystem;

// Meant for texts that have to parse. The refused URLs below are parsed in the test itself, as
// some of them may not.
url::Url urlOf(const char* text) {
    auto parsed = url::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

// An opener that writes each argument on a line of its own and exits with the status in EXIT_WITH.
class SystemWorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process identifier in the name keeps test processes running at the same time apart.
        dir_ = fs::temp_directory_path() / ("workspace-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        opener_ = dir_ / "opener";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before it is run. It appends with >>, so a second launch would show up as further lines.
        std::ofstream(opener_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                      (dir_ / "args").string() + "\"; done\nexit \"${EXIT_WITH:-0}\"\n";
        fs::permissions(opener_, fs::perms::owner_all);
    }
    void TearDown() override {
        ::unsetenv("EXIT_WITH");
        fs::remove_all(dir_);
    }
    // If the opener never ran there is no file, and the result is an empty string.
    std::string arguments() const {
        std::ifstream in(dir_ / "args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    fs::path opener_;
};

TEST_F(SystemWorkspaceTest, HandsAWebUrlToTheOpenerAsOneArgumentAndNothingElse) {
    SystemWorkspace workspace(opener_.string());
    // Characters a shell would act on arrive as they are, in one argument.
    const char* crafted = "https://sign-in.example.com/device?code=A;touch$(id)&x='y'";
    EXPECT_TRUE(workspace.open_url(urlOf(crafted)));
    EXPECT_EQ(arguments(), std::string(crafted) + "\n");

    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/x", "mailto:a@example.com",
          "/relative/path", "https:///no-host", "x-app://open"}) {
        SCOPED_TRACE(refused);
        // A text that does not parse cannot be passed to the workspace at all, so only the parsed
        // ones need refusing.
        if (auto parsed = url::Url::parse(refused)) {
            EXPECT_FALSE(workspace.open_url(*parsed));
        }
    }
    // The file still holds just the first URL, so none of the refused ones started the opener.
    EXPECT_EQ(arguments(), std::string(crafted) + "\n");
    // A scheme in capitals is accepted too.
    EXPECT_TRUE(workspace.open_url(urlOf("HTTP://example.com/")));
}

TEST_F(SystemWorkspaceTest, AFailingOrMissingOpenerIsReported) {
    ::setenv("EXIT_WITH", "3", 1);
    // The opener does start here, so the false comes from its exit status of 3.
    EXPECT_FALSE(SystemWorkspace(opener_.string()).open_url(urlOf("https://example.com/")));
    ::unsetenv("EXIT_WITH");
    EXPECT_FALSE(SystemWorkspace((dir_ / "missing").string()).open_url(urlOf("https://example.com/")));
}

TEST(RecordingWorkspaceTest, RecordsWebUrlsAndAnswersAsTold) {
    RecordingWorkspace workspace;
    EXPECT_TRUE(workspace.open_url(urlOf("https://example.com/a")));
    EXPECT_FALSE(workspace.open_url(urlOf("file:///tmp/a")));
    workspace.set_opens(false);
    EXPECT_FALSE(workspace.open_url(urlOf("http://example.com/b")));
    // The file URL is not kept, but the last one is, although its answer was false: the told
    // answer does not affect the record.
    EXPECT_EQ(workspace.opened(),
              (std::vector<std::string>{"https://example.com/a", "http://example.com/b"}));
}

}  // namespace
}  // namespace tavit::platform::workspace
