// The stand-in is as strict as PowerPoint where callers go wrong easily: an object's IDispatch pointer is
// not its identity, and where PowerPoint would crash later or a faulty caller would hang, it ends the
// process at once with a message that names the fault.
#include <gtest/gtest.h>

#include "AutomationCall.h"

namespace tavit::standins::powerpoint::testing {
namespace {

TEST_F(ModelTest, IdentityIsTheIUnknownOfQueryInterfaceNotTheDispatchPointer) {
    auto tags = Make<Tags>();
    void* identity = nullptr;
    void* dispatch = nullptr;
    ASSERT_EQ(tags->dispatch()->QueryInterface(IID_IUnknown, &identity), S_OK);
    ASSERT_EQ(tags->unknown()->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    EXPECT_EQ(identity, static_cast<void*>(tags->unknown()));
    EXPECT_EQ(dispatch, static_cast<void*>(tags->dispatch()));
    EXPECT_NE(identity, dispatch);
    void* again = nullptr;
    ASSERT_EQ(static_cast<IUnknown*>(identity)->QueryInterface(IID_IUnknown, &again), S_OK);
    EXPECT_EQ(again, identity);
    EXPECT_EQ(tags->RefCount(), 4u) << "one count for every interface";
    for (void* reference : {identity, dispatch, again})
        static_cast<IUnknown*>(reference)->Release();
    EXPECT_EQ(tags->RefCount(), 1u);
}

TEST(StrictnessDeathTest, FreeingABstrTwiceAbortsAtTheSecondFree) {
    EXPECT_DEATH(
        {
            BSTR text = ::SysAllocString(u"once");
            ::SysFreeString(text);
            ::SysFreeString(text);
        },
        "SysFreeString: .* is not a live BSTR");
    static OLECHAR notAllocated[] = u"foreign";
    EXPECT_DEATH(::SysFreeString(notAllocated), "is not a live BSTR");
}

TEST(StrictnessDeathTest, AMemberCalledPastItsLimitAbortsWithTheMembersName) {
    auto sequence = Make<Sequence>();
    sequence->LimitCalls("Count", 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Get(sequence->dispatch(), u"Count").Long(), 0);
    EXPECT_DEATH(Get(sequence->dispatch(), u"count"), "Sequence.Count was called more than 3 times");
}

}  // namespace
}  // namespace tavit::standins::powerpoint::testing
