// The library's own HRESULTs, returned by the exported natives.
#pragma once

#include "tavit/automation/Automation.h"

namespace tavit::native {

// The values are failure HRESULTs: the top bit of 0x8004xxxx marks an error and facility 4 is the
// one for codes an interface defines itself, so FAILED() is true for them. Callers may compare
// against the numbers, so a new code takes a free number and an existing one keeps its own.
inline constexpr HRESULT E_NOT_FOUND = MakeHResult(0x80040200);
inline constexpr HRESULT E_NO_SLIDE_SELECTED = MakeHResult(0x80040201);
inline constexpr HRESULT E_MULTIPLE_SLIDES_SELECTED = MakeHResult(0x80040202);
inline constexpr HRESULT E_SLIDE_NOT_FOUND = MakeHResult(0x80040203);
inline constexpr HRESULT E_PRESENTATION_NOT_FOUND = MakeHResult(0x80040204);
inline constexpr HRESULT E_VIEW_NOT_FOUND = MakeHResult(0x80040205);
inline constexpr HRESULT E_SLIDE_ADD_FAILED = MakeHResult(0x80040206);
inline constexpr HRESULT E_SLIDE_NO_SLIDEID = MakeHResult(0x80040208);  // PowerPoint gave a slide without one
inline constexpr HRESULT E_SLIDESHOW_NO_VIEW = MakeHResult(0x80040209);
inline constexpr HRESULT E_SLIDESHOW_NO_SLIDE = MakeHResult(0x8004020A);
inline constexpr HRESULT E_SLIDESHOW_NO_SLIDEID = MakeHResult(0x8004020B);
inline constexpr HRESULT E_PRESENTATION_TAGS_NOT_FOUND = MakeHResult(0x8004020C);

// The DM_E_ codes start at 0x80040300, clear of the 0x800402xx block above, so both groups can
// grow without meeting.
inline constexpr HRESULT DM_E_PRESENTATION_ALREADY_REGISTERED = MakeHResult(0x80040300);
inline constexpr HRESULT DM_E_PRESENTATION_NOT_FOUND = MakeHResult(0x80040301);
inline constexpr HRESULT DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME = MakeHResult(0x80040302);
inline constexpr HRESULT DM_E_PRESENTATION_STORED_HAS_NO_FULLNAME = MakeHResult(0x80040303);

}  // namespace tavit::native
