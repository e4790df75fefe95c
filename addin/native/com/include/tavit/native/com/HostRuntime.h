// The host's OLE Automation routines, bound at run time from the PowerPoint process, the library's
// own forwarders to them, UTF-8/UTF-16 conversions and strings handed to the library's main code.
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/automation/Automation.h"

namespace tavit::native {

using SysAllocStringFn = BSTR (*)(const OLECHAR*);
using SysAllocStringLenFn = BSTR (*)(const OLECHAR*, UINT);
using SysFreeStringFn = void (*)(BSTR);
using SysStringByteLenFn = UINT (*)(BSTR);
using SysStringLenFn = UINT (*)(BSTR);
using VariantInitFn = void (*)(VARIANT*);
using VariantClearFn = HRESULT (*)(VARIANT*);

// Null until CoInitializeRuntime binds them.
extern SysAllocStringFn SysAllocStringStub;
extern SysAllocStringLenFn SysAllocStringLenStub;
extern SysFreeStringFn SysFreeStringStub;
extern SysStringByteLenFn SysStringByteLenStub;
extern SysStringLenFn SysStringLenStub;
extern VariantInitFn VariantInitStub;
extern VariantClearFn VariantClearStub;

// Looks the seven routines up among the symbols loaded in the process. S_OK when all are found;
// E_FAIL at the first one missing (those before it stay bound).
HRESULT CoInitializeRuntime();

// Whether all seven routines are bound: false before the connection and after a binding that failed.
bool HostRuntimeBound() noexcept;

// Forwarders; they do nothing (and return null / 0) while their routine is not bound.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringByteLen(BSTR text);
UINT SysStringLen(BSTR text);
void VariantInit(VARIANT* variant);
HRESULT VariantClear(VARIANT* variant);

// Strict conversions: malformed UTF-8 or an unpaired surrogate throws std::range_error.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);
// Converts a BSTR (or EXCEPINFO text) up to its first NUL; null gives "".
std::string bstr_to_utf8(const OLECHAR* text);
// Converts every code unit, embedded NULs included.
std::string convert_u16string(const std::u16string& text);

// A BSTR made from a native string (cut at an embedded NUL, as the host copies it).
BSTR make_bstr(std::string_view utf8);

// Strings handed to the main code: heap copies the receiver frees with free().
struct wrap_string_t {
    char* operator()(const std::string& s) const { return ::strdup(s.c_str()); }
    char* operator()(const std::optional<std::string>& s) const { return s ? ::strdup(s->c_str()) : nullptr; }
};
inline constexpr wrap_string_t wrap_string{};

inline char* operator|(const std::string& s, wrap_string_t w) {
    return w(s);
}
inline char* operator|(const std::optional<std::string>& s, wrap_string_t w) {
    return w(s);
}

}  // namespace tavit::native
