// The Full Disk Access probe over a fake folder listing, and which errors count as missing permission.
#include "tavit/app/utils/FullDiskAccessUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>

#include "tavit/http/HttpError.h"
#include "tavit/log/CaptureLogHandler.h"

namespace tavit::app::utils {
namespace {

namespace fs = std::filesystem;
using Kind = FullDiskAccessProbeResult::Kind;

std::exception_ptr fileError(int code) {
    return std::make_exception_ptr(fs::filesystem_error("directory iterator cannot open directory", "/x",
                                                        std::error_code(code, std::generic_category())));
}

// An error that carries another, as a chain link; its link can be set after the fact to make a cycle.
struct LinkedError : std::runtime_error, std::nested_exception {
    using std::runtime_error::runtime_error;
};

TEST(FullDiskAccessUtilTest, ProbesTheContainersInOrderUntilOneAnswers) {
    struct Case {
        const char* name;
        std::map<std::string, int> errors;  // identifier -> errno of its listing; absent: listable
        Kind expected;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases = {
        {"mail missing, safari listable",
         {{"com.apple.mail", ENOENT}},
         Kind::granted,
         {"com.apple.mail", "com.apple.Safari"}},
        {"mail unreadable", {{"com.apple.mail", EACCES}}, Kind::denied, {"com.apple.mail"}},
        {"mail missing, safari refused",
         {{"com.apple.mail", ENOENT}, {"com.apple.Safari", EPERM}},
         Kind::denied,
         {"com.apple.mail", "com.apple.Safari"}},
        {"none exists",
         {{"com.apple.mail", ENOENT}, {"com.apple.Safari", ENOENT}, {"com.apple.stocks", ENOENT}},
         Kind::noProbeDirectory,
         {"com.apple.mail", "com.apple.Safari", "com.apple.stocks"}},
        {"unexpected", {{"com.apple.mail", EIO}}, Kind::failed, {"com.apple.mail"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto capture = std::make_shared<platform::log::CaptureLogHandler>();
        std::vector<std::string> listed;
        const auto reader = [&](const fs::path& folder) {
            EXPECT_EQ(folder.parent_path().parent_path(), fs::path("/Users/ada/Library/Containers"));
            const std::string identifier = folder.parent_path().filename();
            listed.push_back(identifier);
            if (const auto found = test.errors.find(identifier); found != test.errors.end())
                std::rethrow_exception(fileError(found->second));
        };
        const std::vector<std::string_view> identifiers(FullDiskAccessUtil::kProbeAppIdentifiers.begin(),
                                                        FullDiskAccessUtil::kProbeAppIdentifiers.end());
        const FullDiskAccessProbeResult result = FullDiskAccessUtil::probeAndRegister(
            identifiers, "/Users/ada", reader, platform::log::Logger("FullDiskAccessUtil", capture));
        EXPECT_EQ(result.kind, test.expected);
        EXPECT_EQ(listed, test.listed);
        const auto records = capture->records();
        if (test.expected == Kind::noProbeDirectory) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].level, platform::log::Level::warning);
            EXPECT_EQ(records[0].message,
                      "Unable to determine Full Disk Access because no probe directory exists.");
        } else if (test.expected == Kind::failed) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message,
                      "Unable to determine Full Disk Access. Error domain: generic, code: 5.");
            EXPECT_TRUE(result.error);
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
}

TEST(FullDiskAccessUtilTest, TheDefaultListingReadsTheRealFolders) {
    std::string pattern = (fs::temp_directory_path() / "tavit-fda-XXXXXX").string();
    const fs::path home = ::mkdtemp(pattern.data());
    const std::vector<std::string_view> identifiers(FullDiskAccessUtil::kProbeAppIdentifiers.begin(),
                                                    FullDiskAccessUtil::kProbeAppIdentifiers.end());
    EXPECT_EQ(FullDiskAccessUtil::probeAndRegister(identifiers, home).kind, Kind::noProbeDirectory);
    fs::create_directories(home / "Library/Containers/com.apple.stocks");
    EXPECT_EQ(FullDiskAccessUtil::probeAndRegister(identifiers, home).kind, Kind::granted);
    fs::remove_all(home);
}

TEST(FullDiskAccessUtilTest, FindsAPermissionErrorAnywhereInTheChain) {
    const std::exception_ptr nested = [] {
        try {
            try {
                std::rethrow_exception(fileError(EACCES));
            } catch (...) {
                std::throw_with_nested(std::runtime_error("Unable to copy the add-in"));
            }
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }();
    const std::exception_ptr behindHttp = std::make_exception_ptr(platform::http::HttpError::transport(
        platform::http::UrlErrorCode::unknown, "https://x/", "write failed", fileError(EPERM)));
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool permission;
    };
    const Case cases[] = {
        {"EACCES itself", fileError(EACCES), true},
        {"EPERM itself", fileError(EPERM), true},
        {"EACCES underlying an unrelated error", nested, true},
        {"EPERM behind an HTTP error", behindHttp, true},
        {"another errno", fileError(ENOENT), false},
        {"no errno at all", std::make_exception_ptr(std::runtime_error("nope")), false},
        {"not an exception object", std::make_exception_ptr(42), false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FullDiskAccessUtil::isPermissionError(test.error), test.permission) << test.name;
    }
    EXPECT_TRUE(FullDiskAccessUtil::hasPosixError(nested, EACCES));
    EXPECT_FALSE(FullDiskAccessUtil::hasPosixError(nested, EPERM));
}

TEST(FullDiskAccessUtilTest, ACyclicChainEnds) {
    // b -> a -> b: each link points at the other.
    const std::exception_ptr b = std::make_exception_ptr(LinkedError("b"));
    std::exception_ptr a;
    try {
        std::rethrow_exception(b);
    } catch (...) {
        a = std::make_exception_ptr(LinkedError("a"));
    }
    LinkedError* bObject = nullptr;
    try {
        std::rethrow_exception(b);
    } catch (LinkedError& error) {
        bObject = &error;
    }
    try {
        std::rethrow_exception(a);
    } catch (...) {
        static_cast<std::nested_exception&>(*bObject) = std::nested_exception();
    }
    ASSERT_EQ(bObject->nested_ptr(), a);

    EXPECT_FALSE(FullDiskAccessUtil::hasPosixError(a, EACCES));
    EXPECT_FALSE(FullDiskAccessUtil::isPermissionError(b));

    // Broken again, so that the two errors can be freed.
    static_cast<std::nested_exception&>(*bObject) = std::nested_exception();
}

}  // namespace
}  // namespace tavit::app::utils
