/*
 * Turns interface pointers into registered identities, and ids back into presentations. An id is
 * the identity pointer's own value, so GetPresentation only compares it with the set's elements
 * and never follows a number that is not in it. GetPresentationId tries the identity first and
 * then the full name, which asks each registered presentation in turn. Each element stands for one
 * reference, taken by AddPresentation and given back by RemovePresentation.
 */
#include "tavit/native/exports/CDocumentsManager.h"

#include <stdexcept>

#include "tavit/native/com/MainThread.h"
#include "tavit/native/com/NativeResults.h"

namespace tavit::native {

IUnknown* CDocumentsManager::IdentityOf(IUnknown* object) {
    void* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, &identity)) || !identity)
        return nullptr;
    auto* unknown = static_cast<IUnknown*>(identity);
    // Only the value is wanted: the caller's own reference keeps the object alive.
    unknown->Release();
    return unknown;
}

std::pair<CPresentationId, bool> CDocumentsManager::AddPresentation(IUnknown* presentation) {
    TAVIT_CHECK_ON_MAIN_THREAD();
    IUnknown* identity = IdentityOf(presentation);
    if (!identity)
        throw std::runtime_error("The presentation gives no IUnknown identity.");
    // The insertion comes before AddRef: if it throws, no reference is left behind, and a repeated
    // registration adds none, so one Release balances it.
    const bool inserted = presentations_.insert(identity).second;
    if (inserted)
        identity->AddRef();
    return {reinterpret_cast<CPresentationId>(identity), inserted};
}

std::optional<CPresentation> CDocumentsManager::GetPresentation(CPresentationId id) const {
    TAVIT_CHECK_ON_MAIN_THREAD();
    auto it = presentations_.find(reinterpret_cast<IUnknown*>(id));
    if (it == presentations_.end())
        return std::nullopt;
    return CPresentation(*it);
}

std::optional<std::string> CDocumentsManager::FullNameOf(IUnknown* presentation) {
    return CPresentation(presentation).FullNameOptional();
}

std::optional<IUnknown*> CDocumentsManager::FindByFullName(const std::string& fullName) const {
    for (IUnknown* registered : presentations_) {
        const std::optional<std::string> name = FullNameOf(registered);
        // The match is exact, so names differing only in case are different; a registered
        // presentation without a name is passed over.
        if (name && *name == fullName)
            return registered;
    }
    return std::nullopt;
}

std::variant<CPresentationId, HRESULT> CDocumentsManager::GetPresentationId(IUnknown* presentation) const {
    TAVIT_CHECK_ON_MAIN_THREAD();
    if (IUnknown* identity = IdentityOf(presentation); identity && presentations_.contains(identity))
        return reinterpret_cast<CPresentationId>(identity);
    const std::optional<std::string> fullName = FullNameOf(presentation);
    if (!fullName)
        return DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME;
    if (auto registered = FindByFullName(*fullName))
        return reinterpret_cast<CPresentationId>(*registered);
    return DM_E_PRESENTATION_NOT_FOUND;
}

bool CDocumentsManager::RemovePresentation(IUnknown* presentation) {
    TAVIT_CHECK_ON_MAIN_THREAD();
    IUnknown* identity = IdentityOf(presentation);
    // Erasing before Release keeps the set from ever holding a pointer whose reference is already
    // gone.
    if (!identity || presentations_.erase(identity) == 0)
        return false;
    identity->Release();
    return true;
}

std::optional<std::vector<std::string>> CDocumentsManager::GetOpenPresentationFullNames() const {
    TAVIT_CHECK_ON_MAIN_THREAD();
    std::vector<std::string> names;
    names.reserve(presentations_.size());
    for (IUnknown* registered : presentations_) {
        std::optional<std::string> name = FullNameOf(registered);
        // An empty name also voids the whole list, while an empty registry gives an empty list.
        if (!name || name->empty())
            return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace tavit::native
