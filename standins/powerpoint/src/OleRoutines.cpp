#include "tavit/standins/powerpoint/OleRoutines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace tavit::standins::powerpoint {
namespace {

struct BstrRegistry {
    std::mutex mutex;
    std::unordered_set<const void*> live;
};

BstrRegistry& Registry() {
    static BstrRegistry* registry = new BstrRegistry;  // never destroyed: BSTRs may be freed at exit
    return *registry;
}

std::uint32_t* Header(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(text) - 1;
}

BSTR Allocate(const OLECHAR* text, UINT length) {
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    block[0] = static_cast<std::uint32_t>(bytes);
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    if (text) {
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[length] = 0;
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.live.insert(chars);
    return chars;
}

}  // namespace

std::size_t LiveBstrCount() {
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    return registry.live.size();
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
    auto& registry = Registry();
    {
        std::lock_guard lock(registry.mutex);
        if (registry.live.erase(text) == 0) {
            // The host's allocator would corrupt its heap here and crash later, far from the cause.
            std::fprintf(stderr, "SysFreeString: %p is not a live BSTR (freed twice, or never allocated)\n",
                         static_cast<void*>(text));
            std::abort();
        }
    }
    std::free(Header(text));
}

UINT SysStringByteLen(BSTR text) {
    return text ? *Header(text) : 0;
}

UINT SysStringLen(BSTR text) {
    return text ? *Header(text) / sizeof(OLECHAR) : 0;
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
