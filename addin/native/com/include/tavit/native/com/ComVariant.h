// An Automation VARIANT with a text form for log lines and exception texts. It frees nothing by
// itself: whoever receives one that may own memory hands it to a ScopedVariant.
#pragma once

#include <cstring>
#include <string>

#include "tavit/automation/Automation.h"

namespace tavit::native {

enum DISPATCH_FLAGS : WORD {
    kDispatchMethod = DISPATCH_METHOD,
    kDispatchPropertyGet = DISPATCH_PROPERTYGET,
    kDispatchPropertyPut = DISPATCH_PROPERTYPUT,
};

struct ComVariant : VARIANT {
    ComVariant() { std::memset(static_cast<VARIANT*>(this), 0, sizeof(VARIANT)); }
    explicit ComVariant(const VARIANT& v) : VARIANT(v) {}

    [[nodiscard]] static ComVariant Error(HRESULT hr) {
        ComVariant v;
        v.vt = VT_ERROR;
        v.scode = hr;
        return v;
    }

    bool IsError() const { return vt == VT_ERROR; }
    // "<VT: I4(3), INT: 7>", "<VT: BOOL(11), BOOL: TRUE>" ...
    std::string ToString() const;
};
static_assert(sizeof(ComVariant) == sizeof(VARIANT));

// The name of a VARIANT type code: "BSTR", "BSTR[]", "<15>", "I4&" ...
std::string VT_STR(VARTYPE type);

// A VARIANT of type VT_EMPTY with every byte zero, and argument builders with every other byte zero.
VARIANT ZeroVariant();
VARIANT MakeVariantBool(bool value);
VARIANT MakeVariantLong(std::int32_t value);
VARIANT MakeVariantFloat(float value);

}  // namespace tavit::native
