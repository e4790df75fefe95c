// The OLE Automation routines that the PowerPoint host exports to the add-in library, and the
// host-side counters that tests use to find leaks.
//
// A BSTR is laid out as the host lays it out: a 4-byte length in bytes, the UTF-16 code units, and a
// NUL code unit; the pointer handed out points at the first code unit.
#pragma once

#include <cstddef>

#include "tavit/automation/Automation.h"

#define TAVIT_HOST_EXPORT extern "C" __attribute__((visibility("default")))

TAVIT_HOST_EXPORT BSTR SysAllocString(const OLECHAR* text);
TAVIT_HOST_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
TAVIT_HOST_EXPORT void SysFreeString(BSTR text);
TAVIT_HOST_EXPORT UINT SysStringByteLen(BSTR text);
TAVIT_HOST_EXPORT UINT SysStringLen(BSTR text);
TAVIT_HOST_EXPORT void VariantInit(VARIANT* variant);
#ifndef TAVIT_HOST_WITHOUT_VARIANT_CLEAR
TAVIT_HOST_EXPORT HRESULT VariantClear(VARIANT* variant);
#endif

namespace tavit::standins::powerpoint {

// BSTRs allocated and not yet freed. SysFreeString of anything else (a BSTR freed before, a foreign
// pointer) finds it missing from the host's index of live BSTRs and aborts the process with a message on
// standard error. A freed BSTR's block is held back from the C heap and reused only by the host, for a new
// BSTR after many later frees, so that a second free is not taken for the free of a new BSTR at the same
// address.
std::size_t LiveBstrCount();
// Clears a VARIANT as the host does (frees a BSTR, releases an interface), also where the host is built
// without exporting VariantClear.
HRESULT ClearVariant(VARIANT* variant);

}  // namespace tavit::standins::powerpoint
