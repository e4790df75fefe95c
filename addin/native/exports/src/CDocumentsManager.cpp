#include "tavit/native/exports/CDocumentsManager.h"

#include "tavit/native/com/NativeResults.h"

namespace tavit::native {

std::pair<CPresentationId, bool> CDocumentsManager::AddPresentation(IUnknown* presentation) {
    const bool inserted = presentations_.insert(presentation).second;
    if (inserted)
        presentation->AddRef();
    return {reinterpret_cast<CPresentationId>(presentation), inserted};
}

std::optional<CPresentation> CDocumentsManager::GetPresentation(CPresentationId id) const {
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
        if (name && *name == fullName)
            return registered;
    }
    return std::nullopt;
}

std::variant<CPresentationId, HRESULT> CDocumentsManager::GetPresentationId(IUnknown* presentation) const {
    if (presentations_.contains(presentation))
        return reinterpret_cast<CPresentationId>(presentation);
    const std::optional<std::string> fullName = FullNameOf(presentation);
    if (!fullName)
        return DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME;
    if (auto registered = FindByFullName(*fullName))
        return reinterpret_cast<CPresentationId>(*registered);
    return DM_E_PRESENTATION_NOT_FOUND;
}

bool CDocumentsManager::RemovePresentation(IUnknown* presentation) {
    IUnknown* registered = presentation;
    if (!presentations_.contains(presentation)) {
        const std::optional<std::string> fullName = FullNameOf(presentation);
        if (!fullName)
            return false;
        auto match = FindByFullName(*fullName);
        if (!match)
            return false;
        registered = *match;
    }
    presentations_.erase(registered);
    registered->Release();
    return true;
}

std::optional<std::vector<std::string>> CDocumentsManager::GetOpenPresentationFullNames() const {
    std::vector<std::string> names;
    names.reserve(presentations_.size());
    for (IUnknown* registered : presentations_) {
        std::optional<std::string> name = FullNameOf(registered);
        if (!name || name->empty())
            return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace tavit::native
