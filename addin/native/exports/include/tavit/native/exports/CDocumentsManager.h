// The registry of open presentations: one reference on every presentation opened or created while the
// add-in runs, keyed by the pointer value under which it was registered (its CPresentationId).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavit/automation/Automation.h"
#include "tavit/native/objects/CPresentation.h"

namespace tavit::native {

using CPresentationId = std::uint64_t;

class CDocumentsManager {
  public:
    CDocumentsManager() = default;
    // Frees the set without releasing: PowerPoint's objects are not touched when the library unloads.
    ~CDocumentsManager() = default;
    CDocumentsManager(const CDocumentsManager&) = delete;
    CDocumentsManager& operator=(const CDocumentsManager&) = delete;

    // Registers the pointer (taking one reference) unless it is already registered.
    std::pair<CPresentationId, bool> AddPresentation(IUnknown* presentation);
    std::optional<CPresentation> GetPresentation(CPresentationId id) const;
    // The id for a pointer: its own when registered, else that of the registered presentation with the same
    // full name (lowest pointer first); DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME or
    // DM_E_PRESENTATION_NOT_FOUND otherwise.
    std::variant<CPresentationId, HRESULT> GetPresentationId(IUnknown* presentation) const;
    // Releases and forgets the registered presentation that the pointer names, by pointer or full name.
    bool RemovePresentation(IUnknown* presentation);
    // Every registered presentation's full name in ascending pointer order; nothing when one has none.
    std::optional<std::vector<std::string>> GetOpenPresentationFullNames() const;

    std::size_t size() const { return presentations_.size(); }

  private:
    static std::optional<std::string> FullNameOf(IUnknown* presentation);
    // The registered pointer whose presentation has this full name.
    std::optional<IUnknown*> FindByFullName(const std::string& fullName) const;

    std::set<IUnknown*> presentations_;
};

}  // namespace tavit::native
