#include "tavit/native/com/MemberIds.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gsl/util>

#include "tavit/native/com/HostRuntime.h"

namespace tavit::native {
namespace {

// A name and its id.
struct KnownId {
    std::string name;
    DISPID id;
};

// One type seen, with a reference of the cache's own on its type information: while the cache holds it,
// no other type information can take its address. Its names stay put as it learns more (a deque).
struct KnownType {
    ITypeInfo* info;
    std::deque<KnownId> ids;

    const KnownId* Find(const char* name) const {
        for (const KnownId& known : ids) {
            if (known.name == name)
                return &known;
        }
        return nullptr;
    }
};

// The ids found last, by type and by the address of the name. Callers name members by literals, so the
// address finds a name again at once; the text is still compared, since an address may hold another name
// by the next call.
struct RecentId {
    ITypeInfo* info = nullptr;
    const char* seenAt = nullptr;
    const KnownId* known = nullptr;
};

// Calls come on PowerPoint's main thread; the lock only keeps a stray caller on another thread from
// breaking the table, and is never held across a call into PowerPoint.
class SpinLock {
  public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

  private:
    std::atomic_flag flag_;
};

struct MemberIdTable {
    SpinLock mutex;
    std::deque<KnownType> types;  // stays put as it grows: the recent ids point into it
    std::array<RecentId, 256> recent{};

    static std::size_t Slot(ITypeInfo* info, const char* name) {
        const auto mix = reinterpret_cast<std::uintptr_t>(info) * 31 + reinterpret_cast<std::uintptr_t>(name);
        return (mix ^ (mix >> 9)) % std::tuple_size_v<decltype(recent)>;
    }

    const KnownId* FindRecent(ITypeInfo* info, const char* name) const {
        const RecentId& slot = recent[Slot(info, name)];
        if (slot.info == info && slot.seenAt == name && slot.known->name == name)
            return slot.known;
        return nullptr;
    }

    KnownType* Find(ITypeInfo* info) {
        for (KnownType& type : types) {
            if (type.info == info)
                return &type;
        }
        return nullptr;
    }

    void Remember(ITypeInfo* info, const char* name, const KnownId* known) {
        recent[Slot(info, name)] = RecentId{info, name, known};
    }
};

// Left to the end of the process when the connection did not end first: PowerPoint's objects may be gone
// by then, so nothing is given back at that point.
MemberIdTable& Table() {
    static MemberIdTable table;
    return table;
}

// GetIDsOfNames for one name. Member names are short ASCII literals: those are converted on the stack,
// anything else in full.
HRESULT AskForId(IDispatch* dispatch, const char* name, DISPID* id) {
    OLECHAR shortName[64];
    std::u16string wideName;
    LPOLESTR names[1] = {shortName};
    std::size_t length = 0;
    while (length < std::size(shortName) - 1 && name[length] != 0 &&
           static_cast<unsigned char>(name[length]) < 0x80) {
        shortName[length] = static_cast<OLECHAR>(name[length]);
        ++length;
    }
    if (name[length] != '\0') {
        wideName = utf8_to_utf16(name);
        names[0] = wideName.data();
    } else {
        shortName[length] = 0;
    }
    return dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
}

}  // namespace

HRESULT LookUpMemberId(IDispatch* dispatch, const char* name, DISPID* id) {
    *id = DISPID_UNKNOWN;
    ITypeInfo* info = nullptr;
    if (FAILED(dispatch->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info)))
        info = nullptr;
    const auto releaseInfo = gsl::finally([&] {
        if (info)
            info->Release();
    });
    MemberIdTable& table = Table();
    if (info) {
        const std::lock_guard lock(table.mutex);
        const KnownId* known = table.FindRecent(info, name);
        if (!known) {
            if (const KnownType* type = table.Find(info))
                known = type->Find(name);
            if (known)
                table.Remember(info, name, known);
        }
        if (known) {
            *id = known->id;
            return S_OK;
        }
    }
    const HRESULT hr = AskForId(dispatch, name, id);
    if (FAILED(hr) || !info)
        return hr;
    const std::lock_guard lock(table.mutex);
    KnownType* type = table.Find(info);
    if (!type) {
        table.types.push_back(KnownType{info, {}});
        info->AddRef();  // the cache's own reference, given back by ForgetMemberIds
        type = &table.types.back();
    }
    table.Remember(info, name, &type->ids.emplace_back(KnownId{name, *id}));
    return hr;
}

void ForgetMemberIds() noexcept {
    MemberIdTable& table = Table();
    std::deque<KnownType> types;
    {
        const std::lock_guard lock(table.mutex);
        types.swap(table.types);
        table.recent.fill(RecentId{});
    }
    for (const KnownType& type : types)
        type.info->Release();
}

}  // namespace tavit::native
