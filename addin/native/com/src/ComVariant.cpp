/*
 * Builds simple VARIANTs and turns a VARIANT into text for log lines and exception messages. The
 * factory functions start from an all-zero value and then set the type tag and the matching union
 * member. ToString reads the tag first and touches only the union member that belongs to it, using
 * VT_STR for the type's name.
 */
#include "tavit/native/com/ComVariant.h"

#include <cstring>
#include <sstream>

#include <fmt/format.h>

#include "tavit/native/com/HostRuntime.h"

namespace tavit::native {
namespace {

// Indexes three tables because the type numbers have gaps: 0 to 31, 36 to 38 and 64 to 73. Null
// means no name, either between the ranges or at 15, whose table entry is null.
const char* BaseTypeName(unsigned base) {
    static constexpr const char* kLow[32] = {
        "EMPTY", "NULL",     "I2",    "I4",        "R4",      "R8",          "CY",      "DATE",
        "BSTR",  "DISPATCH", "ERROR", "BOOL",      "VARIANT", "UNKNOWN",     "DECIMAL", nullptr,
        "I1",    "UI1",      "UI2",   "UI4",       "I8",      "UI8",         "INT",     "UINT",
        "VOID",  "HRESULT",  "PTR",   "SAFEARRAY", "CARRAY",  "USERDEFINED", "LPSTR",   "LPWSTR",
    };
    static constexpr const char* kRecord[3] = {"RECORD", "INT_PTR", "UINT_PTR"};
    static constexpr const char* kHigh[10] = {
        "FILETIME",      "BLOB",        "STREAM", "STORAGE", "STREAMED_OBJECT",
        "STORED_OBJECT", "BLOB_OBJECT", "CF",     "CLSID",   "VERSIONED_STREAM"};
    if (base < 32)
        return kLow[base];
    if (base >= 36 && base <= 38)
        return kRecord[base - 36];
    if (base >= 64 && base <= 73)
        return kHigh[base - 64];
    return nullptr;
}

}  // namespace

// The low bits give the base type and the flag bits add suffixes, so VT_ARRAY | VT_BSTR (0x2008)
// becomes "BSTR[]". A base without a name is printed as its number, such as "<15>".
std::string VT_STR(VARTYPE type) {
    const unsigned base = type & VT_TYPEMASK;
    std::string out;
    if (const char* name = BaseTypeName(base)) {
        out = name;
    } else {
        out = fmt::format("<{}>", base);
    }
    if (type & VT_VECTOR)
        out += "{}";
    if (type & VT_ARRAY)
        out += "[]";
    if (type & VT_BYREF)
        out += "&";
    return out;
}

std::string ComVariant::ToString() const {
    // The parenthesis opened here is closed by the text each case appends.
    std::string out = "<VT: " + VT_STR(vt) + "(" + std::to_string(vt);
    switch (vt) {
        case VT_I4:
            out += "), INT: " + std::to_string(lVal);
            break;
        case VT_R4: {
            std::ostringstream s;
            s << fltVal;
            out += "), FLOAT: " + s.str();
            break;
        }
        case VT_BSTR:
            // The length counts bytes, so "Hi" shows 4, while the value shown ends at the first
            // NUL.
            out += "), BYTES: " + std::to_string(SysStringByteLen(bstrVal)) +
                   ", VALUE: " + bstr_to_utf8(bstrVal);
            break;
        case VT_DISPATCH:
            out += fmt::format("), PTR: {:#x}", reinterpret_cast<std::uintptr_t>(pdispVal));
            break;
        case VT_ERROR:
            out += fmt::format("), HR: 0x{:x}", static_cast<std::uint32_t>(scode));
            break;
        case VT_BOOL:
            out += "), BOOL: ";
            // VARIANT_TRUE is -1; a value that is neither it nor 0, such as 1, is shown as a
            // number.
            out += boolVal == VARIANT_TRUE    ? "TRUE"
                   : boolVal == VARIANT_FALSE ? "FALSE"
                                              : std::to_string(boolVal);
            break;
        default:
            out += "), RAW: " + std::to_string(llVal);
            break;
    }
    return out + ">";
}

// Zero is also VT_EMPTY, so the result is a valid empty VARIANT.
VARIANT ZeroVariant() {
    VARIANT v;
    std::memset(&v, 0, sizeof v);
    return v;
}

VARIANT MakeVariantBool(bool value) {
    VARIANT v = ZeroVariant();
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT MakeVariantLong(std::int32_t value) {
    VARIANT v = ZeroVariant();
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT MakeVariantFloat(float value) {
    VARIANT v = ZeroVariant();
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}

}  // namespace tavit::native
