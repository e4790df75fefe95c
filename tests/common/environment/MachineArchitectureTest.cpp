/*
 * Compares machineArchitecture() with the machine field that uname reports, and checks that no NUL
 * from that fixed-size array is left in the returned string.
 */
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

}  // namespace
}  // namespace tavit::common::environment
