// The managed-profile check over a fake "profiles" tool that prints a fixture, run by a real shell.
#include "tavit/app/utils/ProfilesPoliciesUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tavit/log/CaptureLogHandler.h"

namespace tavit::app::utils {
namespace {

namespace fs = std::filesystem;

// The value is raw property list XML, so a case can pass a boolean or a string element. The uuid
// feeds both the identifier and PayloadUUID: "U1" gives "id.U1" and "U1", while an empty one
// leaves the PayloadUUID key out and the identifier at "id.".
std::string payload(const std::string& type, const std::string& value, const std::string& uuid = "") {
    return "<dict><key>PayloadIdentifier</key><string>id." + uuid + "</string>" +
           (uuid.empty() ? "" : "<key>PayloadUUID</key><string>" + uuid + "</string>") +
           "<key>PayloadType</key><string>" + type +
           "</string><key>PayloadContent</key><dict><key>VisualBasicEntirelyDisabled</key>" + value +
           "</dict></dict>";
}

// The outer list holds profiles and each inner list the payloads of one, in the order the search
// will meet them. An empty outer list still gives a valid document with an empty array.
std::string profilesOutput(const std::vector<std::vector<std::string>>& profiles) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>_computerlevel</key><array>)";
    for (const auto& payloads : profiles) {
        text += "<dict><key>ProfileIdentifier</key><string>p</string><key>ProfileItems</key><array>";
        for (const std::string& item : payloads)
            text += item;
        text += "</array></dict>";
    }
    return text + "</array></dict></plist>\n";
}

// Each test gets a directory with an executable script in place of the profiles tool. The script
// prints whatever the fixture file holds at that moment, so one test can try many outputs without
// touching the script.
class ProfilesPoliciesUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavit-profiles-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        // A name a shell would run commands from, were it ever read as shell syntax.
        tool_ = root_ / "pro files $(touch injected)";
        fixture_ = root_ / "output.plist";
        // Called with anything but exactly these arguments, the script exits with 3 and prints
        // nothing, so the cases that expect a policy also check the command line.
        std::ofstream(tool_) << "#!/bin/sh\n[ \"$*\" = 'list -output stdout-xml' ] || exit 3\ncat \""
                             << fixture_.string() << "\"\n";
        fs::permissions(tool_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root_); }

    bool isAddinDisabled(const std::string& output) {
        // The stream is a temporary that closes at the end of the statement, so the output is
        // fully on disk before the tool reads it.
        std::ofstream(fixture_, std::ios::trunc) << output;
        return ProfilesPoliciesUtil::isAddinDisabled({.shell = "/bin/sh", .profiles = tool_.string()},
                                                     platform::log::Logger("ProfilesPoliciesUtil", capture_));
    }

    fs::path root_;
    fs::path tool_;
    fs::path fixture_;
    std::shared_ptr<platform::log::CaptureLogHandler> capture_ =
        std::make_shared<platform::log::CaptureLogHandler>();
};

TEST_F(ProfilesPoliciesUtilTest, FindsTheFirstOfficeOrPowerPointPayloadThatDisablesMacros) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> profiles;
        bool disabled;
    };
    // Only a real boolean true counts, not the text "true", and the payload type must match letter
    // for letter. A payload that says false does not end the search: in the last case the second
    // profile still decides.
    const std::vector<Case> cases = {
        {"no profiles", {}, false},
        {"true", {{payload("com.microsoft.office", "<true/>", "U1")}}, true},
        {"false", {{payload("com.microsoft.office", "<false/>", "U1")}}, false},
        {"the text true", {{payload("com.microsoft.powerpoint", "<string>true</string>", "U1")}}, false},
        {"a type in other letter case", {{payload("com.microsoft.PowerPoint", "<true/>", "U1")}}, false},
        {"false, then a later match",
         {{payload("com.microsoft.office", "<false/>", "U1")},
          {payload("com.microsoft.powerpoint", "<true/>", "U2")}},
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(isAddinDisabled(profilesOutput(test.profiles)), test.disabled);
    }
    // The command hidden in the tool's name would create this file in the working directory of the
    // shell that ran it, so both likely places are checked.
    EXPECT_FALSE(fs::exists(root_ / "injected"));
    EXPECT_FALSE(fs::exists("injected"));
}

TEST_F(ProfilesPoliciesUtilTest, ReportsTheFirstMatchInProfileThenPayloadOrder) {
    // U0 has the right key but a foreign type and is passed over. U1 then wins over U2 and U3, so
    // position decides and not which of the two types it is.
    EXPECT_TRUE(isAddinDisabled(profilesOutput({
        {payload("com.apple.other", "<true/>", "U0"), payload("com.microsoft.powerpoint", "<true/>", "U1"),
         payload("com.microsoft.office", "<true/>", "U2")},
        {payload("com.microsoft.office", "<true/>", "U3")},
    })));
    const auto records = capture_->records();
    // One line although three payloads match: the search stops at the first.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, platform::log::Level::error);
    EXPECT_EQ(records[0].message,
              "Addin disabled by profiles policy: Policy(Name: \"VisualBasicEntirelyDisabled\", ProfileUUID: "
              "Optional(\"U1\"), PayloadType: Optional(\"com.microsoft.powerpoint\"), PayloadIdentifier: "
              "Optional(\"id.U1\"))");

    // The reported ProfileUUID is taken from the payload's own PayloadUUID, so a payload without
    // that key has none, yet the policy is still found.
    const auto policy = ProfilesPoliciesUtil::findPolicies(
        ProfilesPoliciesUtil::parsePlistString(
            profilesOutput({{payload("com.microsoft.office", "<true/>")}})),
        "VisualBasicEntirelyDisabled");
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->ProfileUUID, std::nullopt) << "a payload without PayloadUUID";
    EXPECT_EQ(policy->PayloadType, "com.microsoft.office");
}

TEST_F(ProfilesPoliciesUtilTest, OutputThatIsNoPropertyListCountsAsNoPolicy) {
    EXPECT_FALSE(isAddinDisabled("profiles: command failed\n"));
    auto records = capture_->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].message.starts_with("Error parsing plist: ")) << records[0].message;

    // This parses as a property list, but there is no dictionary at the root to look into.
    EXPECT_FALSE(isAddinDisabled("<plist><array/></plist>")) << "a root that is no dictionary";
    // These bytes are not valid UTF-8, which is reported with a message of its own instead of a
    // parse error.
    EXPECT_FALSE(isAddinDisabled("\xff\xfe"));
    records = capture_->records();
    EXPECT_EQ(records.back().message, "Failed to convert string to Data");

    // A shell given a command string binds the first extra argument to $0, hence "one". The result
    // holds standard error along with standard output.
    EXPECT_EQ(ProfilesPoliciesUtil::runShellCommand("echo \"$0\"; echo two >&2", "/bin/sh", {"one"}),
              "one\ntwo\n");
    // A shell that cannot be started yields empty text and no exception.
    EXPECT_EQ(ProfilesPoliciesUtil::runShellCommand("true", root_ / "no shell"), "");
}

// This platform's default: no profiles tool, so no policy and not one log line.
TEST_F(ProfilesPoliciesUtilTest, WithoutAProfilesToolThereIsNoPolicyAndNoErrorLine) {
    const platform::log::Logger log("ProfilesPoliciesUtil", capture_);
    std::ofstream(fixture_) << profilesOutput({{payload("com.microsoft.office", "<true/>")}});
    // A control run: with a working tool this fixture does report a policy, so the false results
    // below come from the missing tool or shell. It also logs a line, which is why the count is
    // taken after it.
    EXPECT_TRUE(ProfilesPoliciesUtil::isAddinDisabled({.shell = "/bin/sh", .profiles = tool_.string()}, log));
    const std::size_t before = capture_->records().size();
    // In turn: a path that does not exist, a bare command name, and a good tool with a shell that
    // is missing.
    for (const ProfilesTools& tools :
         {ProfilesTools{.shell = "/bin/sh", .profiles = (root_ / "missing").string()},
          ProfilesTools{.shell = "/bin/sh", .profiles = "tavit-no-such-profiles-tool"},
          ProfilesTools{.shell = root_ / "no shell", .profiles = tool_.string()}}) {
        EXPECT_FALSE(ProfilesPoliciesUtil::isAddinDisabled(tools, log));
    }
    EXPECT_EQ(capture_->records().size(), before);
    // A machine that has a real profiles tool could give any answer, so the defaults are tried
    // only where there is none.
    if (!ProfilesPoliciesUtil::hasProfilesTool({})) {
        EXPECT_FALSE(ProfilesPoliciesUtil::isAddinDisabled({}, log));
    }
    EXPECT_EQ(capture_->records().size(), before);
}

}  // namespace
}  // namespace tavit::app::utils
