// The registry of open presentations: one reference on every presentation opened or created while the
// add-in runs, keyed by its COM identity (the IUnknown pointer its QueryInterface gives), whose value is
// the presentation's CPresentationId. PowerPoint may hand the same presentation over through different
// interface pointers; they all have the one identity. It has no lock: it is used on PowerPoint's main
// thread only (checked in builds with the sequence checks on).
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

    // Registers the presentation (taking one reference on its identity) unless it is already registered.
    // Throws std::runtime_error for an object that gives no identity.
    std::pair<CPresentationId, bool> AddPresentation(IUnknown* presentation);
    std::optional<CPresentation> GetPresentation(CPresentationId id) const;
    // The id for an interface pointer: its identity's when registered, else that of the registered
    // presentation with the same full name (lowest identity first);
    // DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME or DM_E_PRESENTATION_NOT_FOUND otherwise.
    std::variant<CPresentationId, HRESULT> GetPresentationId(IUnknown* presentation) const;
    // Releases and forgets the presentation when its identity is registered. Another presentation with the
    // same full name is never removed: the full name finds ids, it does not name the object to let go.
    bool RemovePresentation(IUnknown* presentation);
    // Every registered presentation's full name in ascending identity order; nothing when one has none.
    std::optional<std::vector<std::string>> GetOpenPresentationFullNames() const;

    std::size_t size() const { return presentations_.size(); }

  private:
    // The object's IUnknown identity, without a reference; null when it gives none.
    static IUnknown* IdentityOf(IUnknown* object);
    static std::optional<std::string> FullNameOf(IUnknown* presentation);
    // The registered pointer whose presentation has this full name.
    std::optional<IUnknown*> FindByFullName(const std::string& fullName) const;

    std::set<IUnknown*> presentations_;
};

}  // namespace tavit::native
