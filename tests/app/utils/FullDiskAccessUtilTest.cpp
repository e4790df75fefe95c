// The Full Disk Access probe over a fake folder listing, and which errors count as missing permission.
#include "tavit/app/utils/FullDiskAccessUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "tavit/log/CaptureLogHandler.h"

namespace tavit::app::utils {
namespace {

namespace fs = std::filesystem;
using Kind = FullDiskAccessProbeResult::Kind;

// Builds the error a real directory iterator would raise, as an exception_ptr so the fake reader
// can rethrow it. The code sits in the generic category, which is why the log message expected
// further down says "domain: generic".
std::exception_ptr fileError(int code) {
    return std::make_exception_ptr(fs::filesystem_error("directory iterator cannot open directory", "/x",
                                                        std::error_code(code, std::generic_category())));
}

// Each row fixes both the verdict and the exact sequence of listings. ENOENT moves the probe on to
// the next container, EACCES or EPERM ends it as denied, and another error such as EIO ends it as
// failed, so "mail unreadable" must leave Safari untouched.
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
        // Handler and list are made anew for each row, so the record counts and the listing order
        // below belong to that row alone.
        auto capture = std::make_shared<platform::log::CaptureLogHandler>();
        std::vector<std::string> listed;
        const auto reader = [&](const fs::path& folder) {
            // Two parent steps fit a path with a trailing slash: from
            // ".../Containers/com.apple.mail/" the first step drops just the slash, the second
            // drops the identifier. The test of the real folders below creates nothing inside the
            // container, so the container itself has to be what is listed.
            EXPECT_EQ(folder.parent_path().parent_path(), fs::path("/Users/ada/Library/Containers"));
            const std::string identifier = folder.parent_path().filename();
            listed.push_back(identifier);
            // An identifier without an entry returns normally, which the probe takes as a
            // successful listing and so as granted.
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
            // The 5 is the value of EIO from the row. A failed probe must report the error three
            // ways: in the log, as the code, and as text.
            EXPECT_EQ(records[0].message,
                      "Unable to determine Full Disk Access. Error domain: generic, code: 5.");
            EXPECT_EQ(result.code, std::error_code(EIO, std::generic_category()));
            // A substring is enough here, because the standard library adds the path and the
            // system's message to the text in its own format.
            EXPECT_NE(result.errorText.find("directory iterator cannot open directory"), std::string::npos);
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
}

TEST(FullDiskAccessUtilTest, TheDefaultListingReadsTheRealFolders) {
    // mkdtemp writes the generated name over the X characters, so it needs a mutable string.
    std::string pattern = (fs::temp_directory_path() / "tavit-fda-XXXXXX").string();
    const fs::path home = ::mkdtemp(pattern.data());
    const std::vector<std::string_view> identifiers(FullDiskAccessUtil::kProbeAppIdentifiers.begin(),
                                                    FullDiskAccessUtil::kProbeAppIdentifiers.end());
    EXPECT_EQ(FullDiskAccessUtil::probeAndRegister(identifiers, home).kind, Kind::noProbeDirectory);
    // The container that comes last in the probe order is created, so the real listing has to get
    // past two missing folders before it answers granted.
    fs::create_directories(home / "Library/Containers/com.apple.stocks");
    EXPECT_EQ(FullDiskAccessUtil::probeAndRegister(identifiers, home).kind, Kind::granted);
    fs::remove_all(home);
}

// The rows rule out two simpler comparisons. Matching the number alone would accept the iostream
// row, and demanding the generic category would refuse the system row, although both carry EACCES.
TEST(FullDiskAccessUtilTest, OnlyARefusalOfThePlatformIsAPermissionError) {
    struct Case {
        const char* name;
        std::error_code error;
        bool permission;
    };
    const Case cases[] = {
        {"EACCES", std::error_code(EACCES, std::generic_category()), true},
        {"EPERM", std::error_code(EPERM, std::generic_category()), true},
        {"EACCES of the system category", std::error_code(EACCES, std::system_category()), true},
        {"another errno", std::error_code(ENOENT, std::generic_category()), false},
        {"EACCES's value in another category", std::error_code(EACCES, std::iostream_category()), false},
        {"no error", std::error_code(), false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(FullDiskAccessUtil::isPermissionError(test.error), test.permission) << test.name;
    }
}

}  // namespace
}  // namespace tavit::app::utils
