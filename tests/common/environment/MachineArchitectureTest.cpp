#include "tavit/common/environment/MachineArchitecture.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace tavit::common::environment {
namespace {

TEST(MachineArchitecture, IsTheMachineNameWithoutTrailingNuls) {
    utsname info{};
    ASSERT_EQ(::uname(&info), 0);
    const auto architecture = machineArchitecture();
    ASSERT_TRUE(architecture.has_value());
    EXPECT_EQ(*architecture, std::string(info.machine));
    EXPECT_EQ(architecture->find('\0'), std::string::npos);
}

TEST(MachineArchitecture, DecodesTheWholeFieldAsAscii) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"arm64\0\0\0\0"sv, "arm64"},
        {"\tx86_64\n\0"sv, "x86_64"},
        {"\0\0\0"sv, ""},
        {"arm64\0\xC3\xA9"sv, std::nullopt},  // a non-ASCII byte anywhere, even after the NULs
    };
    for (const auto& [field, expected] : cases) {
        EXPECT_EQ(machineNameFromField(field), expected);
    }
}

}  // namespace
}  // namespace tavit::common::environment
