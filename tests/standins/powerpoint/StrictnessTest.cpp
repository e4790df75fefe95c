// The stand-in is as strict as PowerPoint where callers go wrong easily: an object's IDispatch pointer is
// not its identity, and where PowerPoint would crash later or a faulty caller would hang, it ends the
// process at once with a message that names the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The C heap hands a block just freed to the next allocation of its size, and the stand-in, once it holds
// many freed blocks of a size, reuses them itself: either way the second free of the first BSTR must not be
// taken for the free of the new one.
TEST(StrictnessDeathTest, FreeingABstrAgainAfterANewOneWasAllocatedAbortsAndLeavesTheNewOneAlone) {
    // In the dying child: a check that fails ends it with its own message, which the expected one does not
    // match.
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::_Exit(1);
    };
    for (const int freedBefore : {0, 4096}) {
        EXPECT_DEATH(
            {
                std::vector<std::uintptr_t> freedAddresses;
                for (int i = 0; i < freedBefore; ++i)
                    freedAddresses.push_back(reinterpret_cast<std::uintptr_t>(::SysAllocString(u"older")));
                for (const std::uintptr_t address : freedAddresses)
                    ::SysFreeString(reinterpret_cast<BSTR>(address));
                BSTR first = ::SysAllocString(u"first");
                const auto firstAddress = reinterpret_cast<std::uintptr_t>(first);
                ::SysFreeString(first);
                // Allocated in turn from everywhere the stand-in holds blocks.
                std::vector<BSTR> newer;
                for (int i = 0; i < 64; ++i)
                    newer.push_back(::SysAllocString(u"other"));
                for (BSTR text : newer) {
                    const auto address = reinterpret_cast<std::uintptr_t>(text);
                    if (address == firstAddress)
                        fail("a new BSTR took the freed one's address");
                    if (std::u16string_view(text, ::SysStringLen(text)) != u"other")
                        fail("a new BSTR's text changed");
                }
                if (freedBefore > 0 &&
                    std::ranges::find(freedAddresses, reinterpret_cast<std::uintptr_t>(newer.front())) ==
                        freedAddresses.end())
                    fail("the new BSTRs took none of the blocks freed before");
                ::SysFreeString(first);
            },
            "SysFreeString: .* is not a live BSTR")
            << freedBefore << " BSTRs freed before";
    }
}

// Threads allocating and freeing many strings at once, each freeing its own in another order than it
// allocated them: every free finds its string live with its text intact, and the count ends where it began.
TEST(BstrTest, ThreadsAllocatingAndFreeingAtOnceFindEveryStringLive) {
    constexpr int kThreads = 4;
    constexpr int kStrings = 3000;
    const std::size_t before = LiveBstrCount();
    std::vector<std::thread> threads;
    std::vector<int> damaged(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &damaged] {
            std::vector<BSTR> texts;
            std::vector<std::u16string> expected;
            for (int i = 0; i < kStrings; ++i) {
                const std::string text = std::to_string(t) + ":" + std::to_string(i);
                expected.emplace_back(text.begin(), text.end());
                texts.push_back(
                    ::SysAllocStringLen(expected.back().data(), static_cast<UINT>(expected.back().size())));
            }
            // 7 is prime to the count: every string once, far from the order of allocation.
            for (int k = 0; k < kStrings; ++k) {
                const int i = (k * 7) % kStrings;
                if (std::u16string_view(texts[i], ::SysStringLen(texts[i])) != expected[i])
                    ++damaged[t];
                ::SysFreeString(texts[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(damaged, std::vector<int>(kThreads, 0));
    EXPECT_EQ(LiveBstrCount(), before);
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
