// This test program is a host that exports every OLE routine but VariantClear.
#include <gtest/gtest.h>

#include "tavit/native/com/HostRuntime.h"
#include "tavit/standins/powerpoint/OleRoutines.h"

namespace tavit::native {
namespace {

TEST(HostWithoutVariantClear, BindingFailsWithTheOtherSixBound) {
    ASSERT_EQ(CoInitializeRuntime(), E_FAIL);
    EXPECT_NE(SysAllocStringStub, nullptr);
    EXPECT_NE(SysAllocStringLenStub, nullptr);
    EXPECT_NE(SysFreeStringStub, nullptr);
    EXPECT_NE(SysStringByteLenStub, nullptr);
    EXPECT_NE(SysStringLenStub, nullptr);
    EXPECT_NE(VariantInitStub, nullptr);
    EXPECT_EQ(VariantClearStub, nullptr);
    // The unbound routine reports success and does nothing.
    VARIANT v{};
    v.vt = VT_I4;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
}

}  // namespace
}  // namespace tavit::native
