// Where PowerPoint would crash later or a faulty caller would hang, the stand-in ends the process at once
// with a message that names the fault.
#include <gtest/gtest.h>

#include "AutomationCall.h"

namespace tavit::standins::powerpoint::testing {
namespace {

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
