/*
 * Reaches the BSTR and VARIANT routines of the host process through pointers looked up at run
 * time, and converts text between UTF-8 and UTF-16. CoInitializeRuntime has to succeed before the
 * wrappers do real work. Until then they return null, 0 or S_OK without doing anything.
 */
#include "tavit/native/com/HostRuntime.h"

#include <dlfcn.h>

#include "tavit/text/Codec.h"

namespace tavit::native {

SysAllocStringFn SysAllocStringStub = nullptr;
SysAllocStringLenFn SysAllocStringLenStub = nullptr;
SysFreeStringFn SysFreeStringStub = nullptr;
SysStringByteLenFn SysStringByteLenStub = nullptr;
SysStringLenFn SysStringLenStub = nullptr;
VariantInitFn VariantInitStub = nullptr;
VariantClearFn VariantClearStub = nullptr;

namespace {

template <typename Fn>
bool Bind(Fn& pointer, const char* name) {
    // RTLD_DEFAULT searches the images already loaded into the process, so nothing is loaded here;
    // a missing symbol gives null.
    pointer = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
    return pointer != nullptr;
}

}  // namespace

// Stops at the first symbol not found. Those bound before it stay bound, so a failed run can leave
// the set incomplete.
HRESULT CoInitializeRuntime() {
    if (!Bind(SysAllocStringStub, "SysAllocString"))
        return E_FAIL;
    if (!Bind(SysAllocStringLenStub, "SysAllocStringLen"))
        return E_FAIL;
    if (!Bind(SysFreeStringStub, "SysFreeString"))
        return E_FAIL;
    if (!Bind(SysStringByteLenStub, "SysStringByteLen"))
        return E_FAIL;
    if (!Bind(SysStringLenStub, "SysStringLen"))
        return E_FAIL;
    if (!Bind(VariantInitStub, "VariantInit"))
        return E_FAIL;
    if (!Bind(VariantClearStub, "VariantClear"))
        return E_FAIL;
    return S_OK;
}

// True only with the full set, since each wrapper checks no pointer but its own.
bool HostRuntimeBound() noexcept {
    return SysAllocStringStub && SysAllocStringLenStub && SysFreeStringStub && SysStringByteLenStub &&
           SysStringLenStub && VariantInitStub && VariantClearStub;
}

BSTR SysAllocString(const OLECHAR* text) {
    return SysAllocStringStub ? SysAllocStringStub(text) : nullptr;
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return SysAllocStringLenStub ? SysAllocStringLenStub(text, length) : nullptr;
}

void SysFreeString(BSTR text) {
    if (SysFreeStringStub)
        SysFreeStringStub(text);
}

UINT SysStringByteLen(BSTR text) {
    return SysStringByteLenStub ? SysStringByteLenStub(text) : 0;
}

UINT SysStringLen(BSTR text) {
    return SysStringLenStub ? SysStringLenStub(text) : 0;
}

// When unbound, the VARIANT is left untouched, not set to VT_EMPTY.
void VariantInit(VARIANT* variant) {
    if (VariantInitStub)
        VariantInitStub(variant);
}

HRESULT VariantClear(VARIANT* variant) {
    return VariantClearStub ? VariantClearStub(variant) : S_OK;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    return platform::text::utf8_to_utf16(utf8).value();
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    return platform::text::utf16_to_utf8(utf16).value();
}

// Null, a valid empty BSTR, gives an empty string. Reading ends at the first NUL, not at the
// BSTR's stored length.
std::string bstr_to_utf8(const OLECHAR* text) {
    if (!text)
        return {};
    return utf16_to_utf8(std::u16string_view(text));
}

std::string convert_u16string(const std::u16string& text) {
    return utf16_to_utf8(text);
}

// The caller owns the result and frees it with SysFreeString. Text after an embedded NUL is
// dropped, because SysAllocString copies up to the first one.
BSTR make_bstr(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(utf8);
    return SysAllocString(wide.c_str());
}

}  // namespace tavit::native
