// The HRESULTs that have a name: the standard codes the native layer returns and the library's own.
#pragma once

#include <optional>
#include <string_view>

#include "tavit/automation/Automation.h"

namespace tavit::addin::models {

// The raw value is the code itself. Callers test success by the sign of the code; this type only names it.
enum class HresultEnum : HRESULT {
    S_OK = 0x00000000,
    S_FALSE = 0x00000001,
    E_NOTIMPL = MakeHResult(0x80004001),
    E_NOINTERFACE = MakeHResult(0x80004002),
    E_POINTER = MakeHResult(0x80004003),
    E_ABORT = MakeHResult(0x80004004),
    E_FAIL = MakeHResult(0x80004005),
    E_UNEXPECTED = MakeHResult(0x8000FFFF),
    E_ACCESSDENIED = MakeHResult(0x80070005),
    E_HANDLE = MakeHResult(0x80070006),
    E_OUTOFMEMORY = MakeHResult(0x8007000E),
    E_INVALIDARG = MakeHResult(0x80070057),
    DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004),
    DISP_E_EXCEPTION = MakeHResult(0x80020009),
    E_NOT_FOUND = MakeHResult(0x80040200),
    E_NO_SLIDE_SELECTED = MakeHResult(0x80040201),
    E_MULTIPLE_SLIDES_SELECTED = MakeHResult(0x80040202),
    E_SLIDE_NOT_FOUND = MakeHResult(0x80040203),
    E_PRESENTATION_NOT_FOUND = MakeHResult(0x80040204),
    E_VIEW_NOT_FOUND = MakeHResult(0x80040205),
    E_SLIDESHOW_NO_VIEW = MakeHResult(0x80040209),
    E_SLIDESHOW_NO_SLIDE = MakeHResult(0x8004020A),
    E_SLIDESHOW_NO_SLIDEID = MakeHResult(0x8004020B),
    E_PRESENTATION_TAGS_NOT_FOUND = MakeHResult(0x8004020C),
    DM_E_PRESENTATION_ALREADY_REGISTERED = MakeHResult(0x80040300),
    DM_E_PRESENTATION_NOT_FOUND = MakeHResult(0x80040301),
    DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME = MakeHResult(0x80040302),
    DM_E_PRESENTATION_STORED_HAS_NO_FULLNAME = MakeHResult(0x80040303),
};

// The case whose code equals `code` exactly; nothing for every other code, successes included.
std::optional<HresultEnum> hresultEnumFromCode(HRESULT code);

constexpr HRESULT rawValue(HresultEnum value) {
    return static_cast<HRESULT>(value);
}

// The case name as declared, such as "E_FAIL".
std::string_view caseName(HresultEnum value);

}  // namespace tavit::addin::models
