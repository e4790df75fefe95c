// This test program is a host that exports every OLE routine but VariantClear.
#include <gtest/gtest.h>

#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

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

// Six routines of seven are not enough: the natives keep refusing after the connection failed.
TEST(HostWithoutVariantClear, NativesStayRefusedAfterTheFailedConnection) {
    namespace ppt = tavit::standins::powerpoint;
    auto app = ppt::Make<ppt::Application>();
    auto deck = app->presentations().Add("/Users/p/Deck.pptx");
    HostInfoResult info{};
    ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), E_FAIL);
    const std::uint64_t id = g_documents.AddPresentation(deck->unknown()).first;
    const PresentationTagArgs tag{"CUSTOM", "value"};
    EXPECT_EQ(SidebarBridge_AddPresentationTag_Native(id, &tag), E_UNEXPECTED);
    EXPECT_TRUE(deck->tags().calls().empty());
    g_documents.RemovePresentation(deck->unknown());
}

}  // namespace
}  // namespace tavit::native
