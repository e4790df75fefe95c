/*
 * Turns a failed native call's HRESULT into an error whose description is composed once, at
 * construction, with the read-only code set apart.
 */
#include "tavit/addin/bridges/NativeBridgeErrors.h"

#include <cstdint>
#include <cstdio>

namespace tavit::addin::bridges {

namespace {

std::string describe(NativeBridgeErrors::Case kind, HRESULT hr) {
    if (kind == NativeBridgeErrors::Case::readOnlyFile) {
        return "The presentation is read-only.";
    }
    char code[16];
    // Eight digits and the terminator fit the buffer; E_FAIL gives "80004005".
    std::snprintf(code, sizeof code, "%08X", static_cast<std::uint32_t>(hr));
    return std::string("Native call failed with HRESULT=0x") + code;
}

}  // namespace

NativeBridgeErrors NativeBridgeErrors::forFailedCall(HRESULT hr) {
    // No success check here: even S_OK would become a generic error.
    return hr == kReadOnlyFileCode ? readOnlyFile() : genericError(hr);
}

NativeBridgeErrors::NativeBridgeErrors(Case kind, HRESULT hr)
    : kind_(kind), hr_(hr), description_(describe(kind, hr)) {}

}  // namespace tavit::addin::bridges
