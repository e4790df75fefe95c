#include "tavit/native/com/HostRuntime.h"

#include <dlfcn.h>

#include <stdexcept>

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
    pointer = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
    return pointer != nullptr;
}

[[noreturn]] void Invalid(const char* what) {
    throw std::range_error(what);
}

}  // namespace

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

void VariantInit(VARIANT* variant) {
    if (VariantInitStub)
        VariantInitStub(variant);
}

HRESULT VariantClear(VARIANT* variant) {
    return VariantClearStub ? VariantClearStub(variant) : S_OK;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) {
            out.push_back(c);
            continue;
        }
        char32_t cp;
        int extra;
        char32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            Invalid("invalid UTF-8 lead byte");
        }
        if (end - p < extra)
            Invalid("truncated UTF-8 sequence");
        for (int i = 0; i < extra; ++i) {
            const unsigned char cc = *p++;
            if ((cc & 0xC0) != 0x80)
                Invalid("invalid UTF-8 continuation byte");
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            Invalid("invalid UTF-8 code point");
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                Invalid("unpaired UTF-16 high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Invalid("unpaired UTF-16 low surrogate");
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string bstr_to_utf8(const OLECHAR* text) {
    if (!text)
        return {};
    return utf16_to_utf8(std::u16string_view(text));
}

std::string convert_u16string(const std::u16string& text) {
    return utf16_to_utf8(text);
}

BSTR make_bstr(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(utf8);
    return SysAllocString(wide.c_str());
}

}  // namespace tavit::native
