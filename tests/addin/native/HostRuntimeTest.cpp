/*
 * Checks the function pointers through which the native layer reaches the host's string and
 * variant routines, and the text conversions beside them. CoInitializeRuntime fills the pointers,
 * and the forwarders in the native namespace call through them. The pointers are shared by the
 * whole process and one test leaves them null, so a test that needs the host binds them first
 * instead of relying on the order of tests.
 */
#include <dlfcn.h>

#include <stdexcept>

#include "NativeFixture.h"
#include "tavit/native/com/ComVariant.h"

namespace tavit::native::testing {
namespace {

// Clears the pointers so that a test sees what its own binding does, not what an earlier test left
// behind. Nothing restores them afterwards.
void UnbindAll() {
    SysAllocStringStub = nullptr;
    SysAllocStringLenStub = nullptr;
    SysFreeStringStub = nullptr;
    SysStringByteLenStub = nullptr;
    SysStringLenStub = nullptr;
    VariantInitStub = nullptr;
    VariantClearStub = nullptr;
}

TEST(HostRuntime, BindsAllSevenHostRoutines) {
    UnbindAll();
    ASSERT_EQ(CoInitializeRuntime(), S_OK);
    // The :: names the host's own routine, since the plain name finds the forwarder of the native
    // namespace first. Both sides are cast to void* to compare bare addresses.
    EXPECT_EQ(reinterpret_cast<void*>(SysAllocStringStub), reinterpret_cast<void*>(&::SysAllocString));
    EXPECT_EQ(reinterpret_cast<void*>(SysAllocStringLenStub), reinterpret_cast<void*>(&::SysAllocStringLen));
    EXPECT_EQ(reinterpret_cast<void*>(SysFreeStringStub), reinterpret_cast<void*>(&::SysFreeString));
    EXPECT_EQ(reinterpret_cast<void*>(SysStringByteLenStub), reinterpret_cast<void*>(&::SysStringByteLen));
    EXPECT_EQ(reinterpret_cast<void*>(SysStringLenStub), reinterpret_cast<void*>(&::SysStringLen));
    EXPECT_EQ(reinterpret_cast<void*>(VariantInitStub), reinterpret_cast<void*>(&::VariantInit));
    EXPECT_EQ(reinterpret_cast<void*>(VariantClearStub), reinterpret_cast<void*>(&::VariantClear));
    // Binding again gives the same values.
    ASSERT_EQ(CoInitializeRuntime(), S_OK);
    EXPECT_EQ(reinterpret_cast<void*>(VariantClearStub), reinterpret_cast<void*>(&::VariantClear));
}

// Before binding, allocation gives null, lengths are 0 and VariantClear reports S_OK. A caller
// therefore can't take S_OK as proof that the variant was emptied.
TEST(HostRuntime, UnboundForwardersDoNothing) {
    UnbindAll();
    EXPECT_EQ(SysAllocString(u"text"), nullptr);
    EXPECT_EQ(SysAllocStringLen(u"text", 4), nullptr);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    VARIANT v = ZeroVariant();
    v.vt = VT_I4;
    // VariantClear is qualified because its VARIANT argument could bring the global routine into
    // the lookup as well; the string forwarders take plain character pointers and don't need this.
    EXPECT_EQ(native::VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);  // untouched: nothing was called
    // These last two calls return nothing to compare. They pass by not jumping through a null
    // pointer.
    SysFreeString(nullptr);
    native::VariantInit(&v);
}

TEST(HostRuntime, ForwardersReachTheHost) {
    ASSERT_EQ(CoInitializeRuntime(), S_OK);
    const auto before = ppt::LiveBstrCount();
    BSTR b = SysAllocString(u"héllo");
    ASSERT_NE(b, nullptr);
    // The length counts UTF-16 code units and é is one unit, so five letters give 5 units and 10
    // bytes.
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    EXPECT_EQ(ppt::LiveBstrCount(), before + 1);
    VARIANT v = ZeroVariant();
    // The variant takes over the string here. VariantClear frees it, which brings the count back
    // to its start, so a SysFreeString(b) afterwards would free it twice.
    v.vt = VT_BSTR;
    v.bstrVal = b;
    EXPECT_EQ(native::VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(ppt::LiveBstrCount(), before);
}

TEST(HostRuntime, ConversionsRoundTripAndRejectInvalidText) {
    // A 4-byte sequence becomes a surrogate pair and comes back unchanged.
    const std::string smile = "a\xF0\x9F\x98\x80z";
    const std::u16string wide = utf8_to_utf16(smile);
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(wide, (std::u16string{u'a', 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(utf16_to_utf8(wide), smile);

    // In order: a sequence cut short, a continuation byte without a lead, an overlong slash, an
    // encoded surrogate, a value above U+10FFFF, and a byte UTF-8 has no use for.
    for (const std::string bad : {"\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_THROW(utf8_to_utf16(bad), std::range_error) << "accepted malformed UTF-8";
    // A high surrogate at the end, a low one with no high before it, and a high one followed by a
    // plain letter.
    for (const std::u16string& bad :
         {std::u16string{0xD800}, std::u16string{0xDC00, u'a'}, std::u16string{u'a', 0xD800, u'b'}})
        EXPECT_THROW(utf16_to_utf8(bad), std::range_error) << "accepted an unpaired surrogate";
}

TEST(HostRuntime, EmbeddedNulsAreCutOnlyWhereAutomationCutsThem) {
    ASSERT_EQ(CoInitializeRuntime(), S_OK);
    // A native string reaches Automation cut at its NUL.
    BSTR b = make_bstr(std::string("ab\0cd", 5));
    EXPECT_EQ(SysStringLen(b), 2u);
    SysFreeString(b);
    // A BSTR holding a NUL reads back cut at it, while convert_u16string keeps every code unit.
    const std::u16string withNul(u"ab\0cd", 5);
    BSTR raw = SysAllocStringLen(withNul.data(), 5);
    EXPECT_EQ(bstr_to_utf8(raw), "ab");
    EXPECT_EQ(convert_u16string(withNul), std::string("ab\0cd", 5));
    SysFreeString(raw);
    EXPECT_EQ(bstr_to_utf8(nullptr), "");
}

// The returned text is released with std::free, so the caller owns it. An empty string and an
// absent one stay distinct: the first gives an allocated "", the second a null pointer.
TEST(HostRuntime, HandedOutStrings) {
    char* empty = std::string() | wrap_string;
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    char* text = std::optional<std::string>("Quarterly Review") | wrap_string;
    EXPECT_STREQ(text, "Quarterly Review");
    std::free(text);
    EXPECT_EQ(std::optional<std::string>() | wrap_string, nullptr);
    char* cut = wrap_string(std::string("ab\0cd", 5));
    EXPECT_STREQ(cut, "ab");
    std::free(cut);
}

}  // namespace
}  // namespace tavit::native::testing
