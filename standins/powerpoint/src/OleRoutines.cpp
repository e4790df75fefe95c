#include "tavit/standins/powerpoint/OleRoutines.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavit::standins::powerpoint {
namespace {

// Before the length the host keeps a word that marks the BSTR live; freeing it clears the mark, and the
// allocator writes its own list pointers there once the block is free. A BSTR freed twice, or a pointer
// the host never handed out, has no mark: SysFreeString tells it without a registry of every BSTR.
constexpr std::uint32_t kLiveMark = 0xB57A11CE;
constexpr std::uint32_t kFreedMark = 0xDEADB57A;

std::atomic<std::size_t> g_liveBstrs{0};

// The mark and the length, just before the text.
std::uint32_t* Header(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(text) - 2;
}

// The mark is read where no BSTR may be (a pointer freed before, or never handed out): a sanitizer must let
// that read through for SysFreeString to tell what it is.
__attribute__((no_sanitize_address)) std::uint32_t ReadMark(BSTR text) {
    return Header(text)[0];
}

BSTR Allocate(const OLECHAR* text, UINT length) {
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    auto* block =
        static_cast<std::uint32_t*>(std::malloc(2 * sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    block[0] = kLiveMark;
    block[1] = static_cast<std::uint32_t>(bytes);
    auto* chars = reinterpret_cast<OLECHAR*>(block + 2);
    if (text) {
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[length] = 0;
    g_liveBstrs.fetch_add(1, std::memory_order_relaxed);
    return chars;
}

}  // namespace

std::size_t LiveBstrCount() {
    return g_liveBstrs.load(std::memory_order_relaxed);
}

HRESULT ClearVariant(VARIANT* variant) {
    if (!variant)
        return E_INVALIDARG;
    switch (variant->vt) {
        case VT_BSTR:
            ::SysFreeString(variant->bstrVal);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (variant->punkVal)
                variant->punkVal->Release();
            break;
        default:
            break;  // by-reference values and plain values own nothing
    }
    std::memset(variant, 0, sizeof *variant);
    variant->vt = VT_EMPTY;
    return S_OK;
}

}  // namespace tavit::standins::powerpoint

using namespace tavit::standins::powerpoint;

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return Allocate(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return Allocate(text, length);
}

void SysFreeString(BSTR text) {
    if (!text)
        return;
    if (ReadMark(text) != kLiveMark) {
        // The host's allocator would corrupt its heap here and crash later, far from the cause.
        std::fprintf(stderr, "SysFreeString: %p is not a live BSTR (freed twice, or never allocated)\n",
                     static_cast<void*>(text));
        std::abort();
    }
    std::uint32_t* header = Header(text);
    header[0] = kFreedMark;
    g_liveBstrs.fetch_sub(1, std::memory_order_relaxed);
    std::free(header);
}

UINT SysStringByteLen(BSTR text) {
    return text ? Header(text)[1] : 0;
}

UINT SysStringLen(BSTR text) {
    return text ? Header(text)[1] / sizeof(OLECHAR) : 0;
}

void VariantInit(VARIANT* variant) {
    if (!variant)
        return;
    std::memset(variant, 0, sizeof *variant);
    variant->vt = VT_EMPTY;
}

#ifndef TAVIT_HOST_WITHOUT_VARIANT_CLEAR
HRESULT VariantClear(VARIANT* variant) {
    return ClearVariant(variant);
}
#endif
