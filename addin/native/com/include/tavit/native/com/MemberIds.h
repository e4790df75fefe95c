// Member ids by type. An Automation object that hands out its type information (IDispatch::GetTypeInfo)
// has the members that type describes, with the same ids as every other object of that type: a name is
// looked up once per type, and a call on any object of the type finds its id again without asking the
// object. An object without type information is asked every time. Two types may give one name two ids:
// ids are kept per type, never per name alone.
#pragma once

#include "tavit/automation/Automation.h"

namespace tavit::native {

// The id of the member `name` (NUL-terminated UTF-8) of `dispatch`: the one known for the object's type,
// or what the object's GetIDsOfNames answers (IID_NULL, one name, the system default locale), which is
// kept for the type when it succeeds. Returns GetIDsOfNames' failure as it is.
[[nodiscard]] HRESULT LookUpMemberId(IDispatch* dispatch, const char* name, DISPID* id);

// Forgets every type and gives back the references the lookup kept on their type information. The end of
// the connection calls it, before PowerPoint's objects may go.
void ForgetMemberIds() noexcept;

}  // namespace tavit::native
