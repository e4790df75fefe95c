/*
 * Runs a built-in Office ribbon command by its control identifier.
 */
#include "tavit/native/objects/CCommandBars.h"

namespace tavit::native {

HRESULT CCommandBars::ExecuteMso(const std::string& controlId) const {
    // The named BSTR has to outlive the call that borrows it.
    const BstrArgument id(controlId);
    CallMethod<ComWrapper>("ExecuteMso", id.get());
    return S_OK;
}

}  // namespace tavit::native
