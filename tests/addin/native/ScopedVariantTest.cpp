#include "tavit/native/com/ScopedVariant.h"

#include <utility>

#include "NativeFixture.h"
#include "tavit/native/com/ComWrapper.h"

namespace tavit::native::testing {
namespace {

// Counts the clears that reach the host, which still does the work.
int g_clears = 0;
HRESULT CountingVariantClear(VARIANT* variant) {
    ++g_clears;
    return ::VariantClear(variant);
}

class ScopedVariantTest : public NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        g_clears = 0;
        VariantClearStub = &CountingVariantClear;
    }
    void TearDown() override {
        VariantClearStub = &::VariantClear;
        NativeTest::TearDown();
    }

    static ComVariant Text(const char* utf8) {
        ComVariant v;
        v.vt = VT_BSTR;
        v.bstrVal = make_bstr(utf8);
        return v;
    }
};

TEST_F(ScopedVariantTest, ClearsWhatItOwnsOnceWhenItGoes) {
    auto object = ppt::Make<ppt::DispatchObject>("Object");
    const ULONG refs = object->RefCount();
    const std::size_t bstrs = ppt::LiveBstrCount();
    {
        const ScopedVariant text(Text("owned"));
        ComVariant reference;
        reference.vt = VT_DISPATCH;
        reference.pdispVal = object->dispatch();
        reference.pdispVal->AddRef();
        const ScopedVariant held(reference);
        const ScopedVariant nothing;  // an empty owner has nothing to hand to the host

        EXPECT_EQ(ppt::LiveBstrCount(), bstrs + 1);
        EXPECT_EQ(object->RefCount(), refs + 1);
        EXPECT_EQ(g_clears, 0);
    }
    EXPECT_EQ(g_clears, 2);
    EXPECT_EQ(ppt::LiveBstrCount(), bstrs);
    EXPECT_EQ(object->RefCount(), refs);

    Discard(Text("ignored"));
    EXPECT_EQ(g_clears, 3);
}

TEST_F(ScopedVariantTest, MovingHandsOverOwnershipAndReleaseGivesItUp) {
    {
        ScopedVariant first(Text("first"));
        ScopedVariant second(std::move(first));
        EXPECT_EQ(first->vt, VT_EMPTY);
        EXPECT_EQ(second->vt, VT_BSTR);

        ScopedVariant third(Text("third"));
        third = std::move(second);  // the value third held goes now
        EXPECT_EQ(g_clears, 1);
        EXPECT_EQ(bstr_to_utf8(third->bstrVal), "first");
        ScopedVariant& same = third;
        third = std::move(same);
        EXPECT_EQ(bstr_to_utf8(third->bstrVal), "first");

        ComVariant taken = third.release();
        EXPECT_EQ(third->vt, VT_EMPTY);
        EXPECT_EQ(g_clears, 1);
        ScopedVariant again(taken);  // the caller's to clear after release
    }
    // Each text was cleared once: a second clear would count here and show as a bad free in the fixture.
    EXPECT_EQ(g_clears, 2);
}

// A result is handed over, never lent: a named variable goes in with std::move and comes out empty, so a
// later clear of it frees nothing a second time.
template <typename Result>
concept TakesOver = requires(Result result) {
    Discard(std::forward<Result>(result));
    TakeResultCode(std::forward<Result>(result));
};
static_assert(TakesOver<ComVariant&&>);
static_assert(!TakesOver<ComVariant&>);
static_assert(!TakesOver<const ComVariant&>);

TEST_F(ScopedVariantTest, DiscardAndTakeResultCodeTakeOverANamedResult) {
    ComVariant ignored = Text("ignored");
    Discard(std::move(ignored));
    EXPECT_EQ(ignored.vt, VT_EMPTY);

    ComVariant text = Text("not an error");
    EXPECT_EQ(TakeResultCode(std::move(text)), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);
    ComVariant refused = ComVariant::Error(E_ACCESSDENIED);
    EXPECT_EQ(TakeResultCode(std::move(refused)), E_ACCESSDENIED);

    const ScopedVariant later(ignored);  // the caller's own clear comes after: it must find nothing
    const ScopedVariant alsoLater(text);
    EXPECT_EQ(g_clears, 2);  // the two texts; the error code owns nothing to clear
}

// A value held in place owns nothing: its owner does not hand it to the host, whose clear would free
// nothing; a text, an object, an array or a value by reference is handed over.
TEST_F(ScopedVariantTest, OnlyValuesThatMayOwnMemoryReachTheHost) {
    const struct {
        VARTYPE type;
        bool cleared;
    } cases[] = {
        {VT_EMPTY, false},
        {VT_I4, false},
        {VT_BOOL, false},
        {VT_R4, false},
        {VT_R8, false},
        {VT_ERROR, false},
        {VT_NULL, false},
        {VT_UI8, false},
        {VT_BSTR, true},
        {VT_UNKNOWN, true},
        {VT_I4 | VT_BYREF, true},
        {VT_I4 | VT_ARRAY, true},
        {VT_VARIANT | VT_BYREF, true},
    };
    for (const auto& c : cases) {
        g_clears = 0;
        {
            ComVariant value;
            value.vt = c.type;  // null pointers and zero values: clearing any of them frees nothing
            const ScopedVariant owner(value);
        }
        EXPECT_EQ(g_clears, c.cleared ? 1 : 0) << VT_STR(c.type);
    }
}

}  // namespace
}  // namespace tavit::native::testing
