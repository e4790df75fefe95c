#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HttpTestSupport.h"
#include "tavit/http/Session.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpTest;
using testing::Reply;

class DownloadTest : public HttpTest {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-download-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::filesystem::path folder_;
};

TEST_F(DownloadTest, StreamsTheAnswerIntoTheFileWhichAppearsOnlyWhenComplete) {
    standIn_.on("GET", "/package.zip", Reply::slowBody(300000, 65536, 1ms));
    standIn_.on("GET", "/latest", Reply::redirect(302, "/package.zip"));
    const auto destination = folder_ / "package.zip";
    const auto outcome = await(session().download(Request::get(standIn_.url("/latest")), destination));
    ASSERT_TRUE(outcome.value) << outcome.http_error().what();
    EXPECT_EQ(outcome.value->file, destination);
    EXPECT_EQ(outcome.value->body, "");
    EXPECT_EQ(read(destination), std::string(300000, 'x'));
    EXPECT_EQ(files(), (std::vector<std::string>{"package.zip"}));
}

TEST_F(DownloadTest, LeavesNothingBehindWhenRefusedOrCancelled) {
    standIn_.on("GET", "/missing", Reply::json(R"({"error":"gone"})", 404));
    standIn_.on("GET", "/endless", Reply::slowBody(100000, 100, 20ms));
    const Session client = session();

    const HttpError refused =
        await(client.download(Request::get(standIn_.url("/missing")), folder_ / "a")).http_error();
    EXPECT_EQ(refused.status(), 404);
    EXPECT_EQ(refused.response()->body, R"({"error":"gone"})");

    testing::Outcome<Response> cancelled;
    auto handle = scope_.spawn(
        loop_,
        testing::capture(client.download(Request::get(standIn_.url("/endless")), folder_ / "b"), &cancelled));
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 2; });
    handle.cancel();
    tavit::testing::waitUntil(loop_, [&] { return cancelled.done; });
    EXPECT_TRUE(cancelled.http_error().cancelled());

    EXPECT_EQ(await(client.download(Request::get(standIn_.url("/missing")), folder_ / "no" / "c"))
                  .http_error()
                  .code(),
              UrlErrorCode::cannot_create_file);
    EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace tavit::platform::http
