/*
 * Implements IDispatch for objects whose members are declared at run time as callbacks, and
 * records or falsifies calls on request. A declared name gets an id from a shared, immutable name
 * table; GetIDsOfNames looks names up there, and Invoke turns the id back into an index for the
 * object's own handlers and then its class's. Invoke checks call limits, logs the call and applies
 * an injected fault before any handler runs. Logs, faults and other rarely needed state live in a
 * separately allocated Extras. Name tables are shared by objects across threads and live as long
 * as the process, so plain pointers to them stay valid.
 */
#include "tavit/standins/powerpoint/DispatchObject.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/text/Codec.h"

namespace tavit::standins::powerpoint {
namespace {

std::atomic<std::size_t> g_liveObjects{0};
std::atomic<bool> g_logCallsOfNewObjects{true};

// Folds only A to Z. Keys made here must agree with CaseInsensitiveLess and SameName, which fold
// the same range, so a wider folding would have to change in all of them.
std::u16string Lower(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// No text gives a null BSTR, while empty text gives an allocated BSTR of length zero. The caller
// receives ownership.
BSTR AllocBstr(const std::optional<std::u16string>& text) {
    return text ? ::SysAllocStringLen(text->data(), static_cast<UINT>(text->size())) : nullptr;
}

// The objects whose calls are under way on this thread, innermost last.
class RunningCall {
  public:
    explicit RunningCall(const void* object) {
        // Beyond 32 nested calls only the depth is counted, so the destructor still balances; Of()
        // then answers true, which costs Declare an extra copy at worst.
        if (t_depth < std::size(t_running))
            t_running[t_depth] = object;
        ++t_depth;
    }
    // Touches only the thread's list: the call may have released the object's last reference.
    ~RunningCall() { --t_depth; }
    // A copy would lower t_depth a second time when destroyed.
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    // Whether a call of `object` is under way on this thread (also when the list is too deep to tell).
    static bool Of(const void* object) {
        if (t_depth > std::size(t_running))
            return true;
        return std::find(t_running, t_running + t_depth, object) != t_running + t_depth;
    }

  private:
    static thread_local inline const void* t_running[32] = {};
    static thread_local inline std::size_t t_depth = 0;
};

// Interface ids compare as 16 bytes.
bool SameIid(REFIID a, REFIID b) {
    return std::memcmp(&a, &b, sizeof(IID)) == 0;
}

// Automation clients pass an omitted optional argument as this error value rather than leaving a
// gap.
bool IsMissing(const VARIANT& v) {
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

}  // namespace

// raw holds the argument's 64-bit union, whose low 32 bits are the float's on a little-endian
// machine. Copying the bits avoids a numeric conversion: 0x3F800000 becomes 1.0, not 1065353216.
float ArgSnapshot::AsFloat() const {
    float f;
    std::uint32_t bits = static_cast<std::uint32_t>(raw);
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::u16string ToU16(const std::string& utf8) {
    return platform::text::utf8_to_utf16_lenient(utf8);
}

std::string ToU8(const std::u16string& utf16) {
    return platform::text::utf16_to_utf8_lenient(utf16);
}

// --- Invocation -----------------------------------------------------------------------------------

const VARIANT* Invocation::Param(UINT position) const {
    if (!params_ || position >= PositionalCount())
        return nullptr;
    // Arguments arrive in reverse order, with any named ones at the front. With three positional
    // arguments, position 0 reads rgvarg[2] and position 2 reads rgvarg[0].
    const VARIANT& v = params_->rgvarg[params_->cArgs - 1 - position];
    return IsMissing(v) ? nullptr : &v;
}

const VARIANT* Invocation::PutValue() const {
    if (!params_)
        return nullptr;
    // A named argument's value has the same index in rgvarg as its id has in rgdispidNamedArgs.
    for (UINT i = 0; i < params_->cNamedArgs; ++i)
        if (params_->rgdispidNamedArgs[i] == DISPID_PROPERTYPUT)
            return &params_->rgvarg[i];
    return nullptr;
}

// A missing argument gives nullopt and leaves *error alone, whereas a wrong type gives nullopt and
// sets it, so callers tell the two apart by *error. A null BSTR counts as an empty string, and
// SysStringLen keeps embedded null characters.
std::optional<std::u16string> Invocation::StringParam(UINT position, HRESULT* error) const {
    const VARIANT* v = Param(position);
    if (!v)
        return std::nullopt;
    if (v->vt != VT_BSTR) {
        *error = DISP_E_TYPEMISMATCH;
        return std::nullopt;
    }
    if (!v->bstrVal)
        return std::u16string();
    return std::u16string(v->bstrVal, ::SysStringLen(v->bstrVal));
}

// The Return methods succeed without storing anything when the caller passed no result, as one who
// ignores the return value may do.
HRESULT Invocation::ReturnLong(std::int32_t value) const {
    if (result_) {
        result_->vt = VT_I4;
        result_->lVal = value;
    }
    return S_OK;
}

HRESULT Invocation::ReturnFloat(float value) const {
    if (result_) {
        result_->vt = VT_R4;
        result_->fltVal = value;
    }
    return S_OK;
}

HRESULT Invocation::ReturnBool(bool value) const {
    if (result_) {
        result_->vt = VT_BOOL;
        // VARIANT_TRUE is -1 rather than 1, so the bool cannot be stored directly.
        result_->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT Invocation::ReturnString(std::u16string_view value) const {
    if (result_) {
        result_->vt = VT_BSTR;
        result_->bstrVal = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    }
    return S_OK;
}

HRESULT Invocation::ReturnString(const std::string& utf8) const {
    return ReturnString(ToU16(utf8));
}

// The caller releases what it receives, hence the added reference. A null object is still returned
// as VT_DISPATCH, not as an empty variant.
HRESULT Invocation::ReturnDispatch(IDispatch* object) const {
    if (result_) {
        if (object)
            object->AddRef();
        result_->vt = VT_DISPATCH;
        result_->pdispVal = object;
    }
    return S_OK;
}

// Copies the bits only: no BSTR is duplicated and no reference is added, so the value must already
// carry whatever the receiver will free.
HRESULT Invocation::ReturnVariant(const VARIANT& value) const {
    if (result_)
        *result_ = value;
    return S_OK;
}

// The scode travels in the EXCEPINFO while the call itself returns DISP_E_EXCEPTION. A caller that
// passes no EXCEPINFO learns only that an exception occurred.
HRESULT Invocation::RaiseException(SCODE scode, const std::u16string& description) const {
    if (excepInfo_) {
        excepInfo_->scode = scode;
        excepInfo_->bstrSource = AllocBstr(u"Microsoft PowerPoint");
        excepInfo_->bstrDescription = AllocBstr(description);
    }
    return DISP_E_EXCEPTION;
}

// --- Fault ----------------------------------------------------------------------------------------

Fault Fault::Unknown(HRESULT hr) {
    Fault f;
    f.kind = Kind::UnknownMember;
    f.hr = hr;
    return f;
}

Fault Fault::Fails(HRESULT hr) {
    Fault f;
    f.kind = Kind::InvokeFails;
    f.hr = hr;
    return f;
}

Fault Fault::RaiseException(SCODE scode, std::optional<std::u16string> source,
                            std::optional<std::u16string> description) {
    Fault f;
    f.kind = Kind::Exception;
    f.scode = scode;
    f.source = std::move(source);
    f.description = std::move(description);
    return f;
}

Fault Fault::ReturnNullDispatch() {
    Fault f;
    f.kind = Kind::NullDispatch;
    return f;
}

Fault Fault::ReturnValue(const VARIANT& value) {
    Fault f;
    f.kind = Kind::Result;
    f.result = value;
    return f;
}

// Only the text is kept. Invoke allocates a fresh BSTR from it for each call, since every caller
// frees its own.
Fault Fault::ReturnText(std::u16string text) {
    Fault f;
    f.kind = Kind::Result;
    f.result.vt = VT_BSTR;
    f.resultText = std::move(text);
    return f;
}

// --- DispatchObject -------------------------------------------------------------------------------

struct DispatchObject::Extras {
    std::string className;  // of an object without class members
    // Former handler arrays that a running call may still be executing from; they are kept until
    // the object is destroyed.
    std::vector<std::vector<Member>> retired;
    std::map<std::u16string, Fault, CaseInsensitiveLess> faults;
    std::map<std::u16string, CallLimit, CaseInsensitiveLess> callLimits;
    std::vector<CallRecord> calls;
    std::vector<NameLookup> nameLookups;
};

// Creates Extras at once, which is why className() may read extras_ unchecked when there is no
// class_.
DispatchObject::DispatchObject(std::string className)
    : logCalls_(g_logCallsOfNewObjects.load(std::memory_order_relaxed)) {
    extras().className = std::move(className);
    ++g_liveObjects;
}

// Starts from the class's name table, so class members have their ids from the outset and names
// the object adds follow them. The class is held by pointer and must outlive the object.
DispatchObject::DispatchObject(const ClassMembers& members)
    : logCalls_(g_logCallsOfNewObjects.load(std::memory_order_relaxed)),
      names_(members.names_),
      class_(&members) {
    ++g_liveObjects;
}

// Each object copies the flag when it is constructed, so existing objects keep their setting.
void DispatchObject::SetCallLoggingOfNewObjects(bool enabled) {
    g_logCallsOfNewObjects.store(enabled, std::memory_order_relaxed);
}

DispatchObject::~DispatchObject() {
    --g_liveObjects;
}

DispatchObject::Extras& DispatchObject::extras() {
    if (!extras_)
        extras_ = std::make_unique<Extras>();
    return *extras_;
}

const std::string& DispatchObject::className() const {
    return class_ ? class_->className() : extras_->className;
}

// Reading an empty log does not create Extras; a shared empty vector stands in for it.
const std::vector<CallRecord>& DispatchObject::calls() const {
    static const std::vector<CallRecord> none;
    return extras_ ? extras_->calls : none;
}

const std::vector<NameLookup>& DispatchObject::nameLookups() const {
    static const std::vector<NameLookup> none;
    return extras_ ? extras_->nameLookups : none;
}

std::size_t DispatchObject::LiveObjectCount() {
    return g_liveObjects.load();
}

HRESULT DispatchObject::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // With answersDispatch_ off, a request for IDispatch fails although the object still works
    // through pointers already held. IUnknown has its own pointer, identity_, but the reference is
    // counted on this object in either case.
    if (SameIid(riid, IID_IDispatch) && answersDispatch_) {
        *object = static_cast<IDispatch*>(this);
    } else if (SameIid(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(&identity_);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DispatchObject::AddRef() {
    return ++refs_;
}

ULONG DispatchObject::Release() {
    // The count is copied to a local because refs_ is gone after delete this.
    ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// Reports that there is no type information, so clients have to go through GetIDsOfNames and
// Invoke.
HRESULT DispatchObject::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

namespace {

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// FNV-1a of the name with the ASCII lower-case bit set in every character: a letter hashes alike in either
// case (a few other characters do too, which the comparison of the names tells apart).
constexpr std::uint64_t kNameHashBasis = 1469598103934665603ULL;
std::uint64_t NameHashStep(std::uint64_t hash, char16_t c) {
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves 'a' unchanged, with no branch
    // per character.
    return (hash ^ static_cast<char16_t>(c | 0x20)) * 1099511628211ULL;
}
std::uint64_t NameHash(std::u16string_view name) {
    std::uint64_t hash = kNameHashBasis;
    for (char16_t c : name)
        hash = NameHashStep(hash, c);
    return hash;
}

// Only a is folded here; lowered must be in lower case already, or equal names would compare as
// different.
bool SameName(std::u16string_view a, std::u16string_view lowered) {
    if (a.size() != lowered.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != lowered[i])
            return false;
    return true;
}

}  // namespace

// The names of the first N members (ids 1..N) and an open-addressing table of their ids by name hash, as a
// type library's name table is. Never changes once made; the tables that add one more name hang off it,
// made when first needed and kept for the process.
struct MemberNames {
    struct Slot {
        std::uint64_t hash = 0;
        DISPID id = 0;  // 0: free
    };
    // A power of two, at least twice the names, so that a probe ends at a free slot.
    std::vector<Slot> slots = std::vector<Slot>(1);
    // Lower case (ASCII), by id - 1.
    std::vector<std::u16string> keys;
    // As the first object that declared them spelled them, by id - 1: for call logs and messages, and as
    // UTF-16, which the callers, as a rule, spell the same.
    std::vector<std::string> names;
    // The spelling as declared lets Find() match with one memcmp before it tries the slower folded
    // comparison.
    std::vector<std::u16string> spellings;

    // Guards extended. lastExtended is also read without it, hence the atomic with release and
    // acquire ordering.
    mutable std::mutex mutex;
    mutable std::map<std::u16string, std::shared_ptr<const MemberNames>, std::less<>> extended;
    // The table `extended` made last: objects of one class declare their names in one order, so the next
    // object's next name is almost always its last name.
    mutable std::atomic<const MemberNames*> lastExtended{nullptr};

    static const std::shared_ptr<const MemberNames>& Empty() {
        static const std::shared_ptr<const MemberNames> empty = std::make_shared<MemberNames>();
        return empty;
    }

    std::optional<DISPID> Find(std::u16string_view name, std::uint64_t hash) const {
        // The slot count is a power of two, so the mask replaces a modulo. The empty table has one
        // free slot, which ends the probe at once.
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask; slots[i].id != 0; i = (i + 1) & mask)
            if (slots[i].hash == hash) {
                const auto index = static_cast<std::size_t>(slots[i].id - 1);
                const std::u16string& spelling = spellings[index];
                if ((name.size() == spelling.size() &&
                     std::memcmp(name.data(), spelling.data(), name.size() * sizeof(char16_t)) == 0) ||
                    SameName(name, keys[index]))
                    return slots[i].id;
            }
        return std::nullopt;
    }

    // This table and `key` (lower case, not in it; spelled `name`) as the next member's name.
    const MemberNames* With(std::u16string_view key, const std::string& name) const {
        // No lock is needed here: a published table does not change, and each one made by With()
        // has at least one key, so back() is valid.
        if (const MemberNames* last = lastExtended.load(std::memory_order_acquire);
            last && last->keys.back() == key)
            return last;
        std::lock_guard lock(mutex);
        auto found = extended.find(key);
        if (found == extended.end()) {
            auto table = std::make_shared<MemberNames>();
            table->keys = keys;
            table->keys.emplace_back(key);
            table->names = names;
            table->names.push_back(name);
            table->spellings = spellings;
            table->spellings.push_back(ToU16(name));
            // Finds the smallest power of two that is at least twice the number of names: three
            // names need six slots, so the size goes 2, 4, 8.
            std::size_t size = 2;
            while (size < 2 * table->keys.size())
                size *= 2;
            table->slots.assign(size, Slot{});
            // The slots are rebuilt rather than copied because positions depend on the table size.
            // Ids follow the order of the keys, so names taken from the parent table keep theirs.
            for (std::size_t id = 1; id <= table->keys.size(); ++id) {
                const std::uint64_t hash = NameHash(table->keys[id - 1]);
                std::size_t i = hash & (size - 1);
                while (table->slots[i].id != 0)
                    i = (i + 1) & (size - 1);
                table->slots[i] = Slot{hash, static_cast<DISPID>(id)};
            }
            found = extended.emplace(std::u16string(key), std::move(table)).first;
        }
        // Release ordering makes the finished table visible to a thread that picks up the pointer
        // without the lock.
        lastExtended.store(found->second.get(), std::memory_order_release);
        return found->second.get();
    }
};

std::optional<DISPID> DispatchObject::FindId(std::u16string_view name) const {
    return (names_ ? *names_ : *MemberNames::Empty()).Find(name, NameHash(name));
}

bool DispatchObject::CaseInsensitiveLess::operator()(std::u16string_view a, std::u16string_view b) const {
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t x = lower(a[i]);
        const char16_t y = lower(b[i]);
        if (x != y)
            return x < y;
    }
    // When one name is a prefix of the other, the shorter sorts first, so "Slide" comes before
    // "Slides".
    return a.size() < b.size();
}

HRESULT DispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    if (!names[0])
        return E_POINTER;
    // One pass over the name gives its length and its hash.
    std::uint64_t hash = kNameHashBasis;
    std::size_t length = 0;
    // Must step exactly as NameHash does, or names stored in the table would not be found.
    for (const char16_t* c = names[0]; *c != 0; ++c, ++length)
        hash = NameHashStep(hash, *c);
    const std::u16string_view key(names[0], length);
    // Logged before the interface id is checked, so rejected lookups are recorded as well.
    if (logCalls_)
        extras().nameLookups.push_back(NameLookup{std::u16string(key), count, lcid, SameIid(riid, IID_NULL)});
    if (!SameIid(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (injected_) {
        auto& faults = extras_->faults;
        if (auto f = faults.find(key); f != faults.end() && f->second.kind == Fault::Kind::UnknownMember) {
            // The result is saved first because erase invalidates f. A times above zero counts
            // down to removal, while zero leaves the fault in force until it is cleared or
            // replaced.
            HRESULT hr = f->second.hr;
            if (f->second.times > 0 && --f->second.times == 0)
                faults.erase(f);
            for (UINT i = 0; i < count; ++i)
                ids[i] = DISPID_UNKNOWN;
            return hr;
        }
    }
    const std::optional<DISPID> found = (names_ ? *names_ : *MemberNames::Empty()).Find(key, hash);
    // With several names, ids[0] still receives the member's id even though the call as a whole
    // returns DISP_E_UNKNOWNNAME for the others.
    ids[0] = found.value_or(DISPID_UNKNOWN);
    for (UINT i = 1; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!found)
        return DISP_E_UNKNOWNNAME;
    // Parameter names are not supported: this object model is called positionally.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

// Needs extras_ to exist, which Invoke ensures by testing injected_ first. The pointer refers into
// the map and is valid until that fault is erased.
Fault* DispatchObject::ActiveFault(const std::string& member) {
    auto it = extras_->faults.find(Lower(ToU16(member)));
    if (it == extras_->faults.end() || it->second.kind == Fault::Kind::UnknownMember)
        return nullptr;
    return &it->second;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    (void)argErr;
    // The table has as many names as the object has members, and is read by every lookup anyway.
    if (id < 1 || !names_ || static_cast<std::size_t>(id) > names_->keys.size())
        return DISP_E_MEMBERNOTFOUND;
    if (!SameIid(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!params)
        return E_INVALIDARG;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    if (params->cNamedArgs > params->cArgs || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    // This reference points into a name table kept for the process, so it stays valid even if a
    // handler declares more members.
    const std::string& memberName = names_->names[static_cast<std::size_t>(id - 1)];

    if (injected_ && !extras_->callLimits.empty()) {
        auto& limits = extras_->callLimits;
        if (auto limit = limits.find(ToU16(memberName)); limit != limits.end()) {
            // The counter is compared before it rises: with a bound of 3 the calls see 0, 1 and 2
            // and pass, and the fourth sees 3 and aborts.
            if (limit->second.calls++ == limit->second.bound) {
                std::fprintf(stderr, "%s.%s was called more than %zu times: a loop that does not end?\n",
                             className().c_str(), memberName.c_str(), limit->second.bound);
                std::abort();
            }
        }
    }

    if (logCalls_) {
        CallRecord record{memberName, flags, lcid, params->rgvarg != nullptr, {}, {}};
        // Snapshots keep the order of rgvarg, so the last positional argument comes before the
        // first. BSTR text is copied because the caller may free it after the call.
        for (UINT i = 0; i < params->cArgs; ++i) {
            const VARIANT& v = params->rgvarg[i];
            ArgSnapshot snap{v.vt, v.llVal, std::nullopt};
            if (v.vt == VT_BSTR && v.bstrVal)
                snap.text = std::u16string(v.bstrVal, ::SysStringLen(v.bstrVal));
            record.args.push_back(std::move(snap));
        }
        for (UINT i = 0; i < params->cNamedArgs; ++i)
            record.namedArgs.push_back(params->rgdispidNamedArgs[i]);
        extras().calls.push_back(std::move(record));
    }

    // Earlier contents are overwritten, not freed, so the caller must not pass a variant that
    // still owns something. A handler that returns nothing thus leaves VT_EMPTY.
    if (result) {
        std::memset(result, 0, sizeof *result);
        result->vt = VT_EMPTY;
    }

    if (Fault* fault = !injected_ || extras_->faults.empty() ? nullptr : ActiveFault(memberName)) {
        // Copied because the last counted use erases the entry, while the switch below still needs
        // its fields.
        const Fault f = *fault;
        if (fault->times > 0 && --fault->times == 0)
            extras_->faults.erase(Lower(ToU16(memberName)));
        switch (f.kind) {
            case Fault::Kind::InvokeFails:
                return f.hr;
            case Fault::Kind::Exception:
                if (excepInfo) {
                    excepInfo->wCode = f.wCode;
                    excepInfo->scode = f.scode;
                    excepInfo->bstrSource = AllocBstr(f.source);
                    excepInfo->bstrDescription = AllocBstr(f.description);
                    excepInfo->bstrHelpFile = AllocBstr(f.helpFile);
                }
                return DISP_E_EXCEPTION;
            case Fault::Kind::NullDispatch:
                if (result) {
                    result->vt = VT_DISPATCH;
                    result->pdispVal = nullptr;
                }
                return S_OK;
            case Fault::Kind::Result:
                if (result) {
                    *result = f.result;
                    if (f.result.vt == VT_BSTR)
                        result->bstrVal = AllocBstr(f.resultText);
                    if ((f.result.vt == VT_DISPATCH || f.result.vt == VT_UNKNOWN) && f.result.punkVal)
                        f.result.punkVal->AddRef();  // the caller owns the reference it receives
                }
                return S_OK;
            case Fault::Kind::UnknownMember:
                break;
        }
    }

    const Invocation invocation(params, result, excepInfo);
    const std::size_t index = static_cast<std::size_t>(id - 1);
    // The object's own handler of the kind asked for, else its class's.
    const Member* own = index < members_.size() ? &members_[index] : nullptr;
    // Own and class handlers share one index, so an object can replace just the getter of a class
    // member and keep the class's setter. Either array may be shorter than the name table, hence
    // the bounds checks.
    const ClassMembers::Member* shared =
        class_ && index < class_->members_.size() ? &class_->members_[index] : nullptr;
    // Marks the object as busy before a handler starts, so that Declare leaves the running
    // handler's storage in place.
    const RunningCall running(this);
    // Flags must match exactly. A combination such as DISPATCH_METHOD | DISPATCH_PROPERTYGET
    // reaches the default case and gets DISP_E_MEMBERNOTFOUND.
    switch (flags) {
        case DISPATCH_PROPERTYGET:
            if (params->cNamedArgs != 0 && ((own && own->getter) || (shared && shared->getter)))
                return DISP_E_NONAMEDARGS;
            if (own && own->getter)
                return own->getter(invocation);
            if (shared && shared->getter)
                return shared->getter(*this, invocation);
            return DISP_E_MEMBERNOTFOUND;
        case DISPATCH_METHOD:
            if (params->cNamedArgs != 0 && ((own && own->method) || (shared && shared->method)))
                return DISP_E_NONAMEDARGS;
            if (own && own->method)
                return own->method(invocation);
            if (shared && shared->method)
                return shared->method(*this, invocation);
            return DISP_E_MEMBERNOTFOUND;
        case DISPATCH_PROPERTYPUT:
            // A missing setter is reported before a malformed call. A put must carry exactly one
            // named argument, the new value under DISPID_PROPERTYPUT; any index arguments stay
            // positional.
            if (!(own && own->setter) && !(shared && shared->setter))
                return DISP_E_MEMBERNOTFOUND;
            if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTOPTIONAL;
            if (own && own->setter)
                return own->setter(invocation);
            return shared->setter(*this, invocation);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

namespace {

// The id of `name` in `*names`, which grows by the name when new (ids count from 1).
DISPID DeclareName(const MemberNames*& names, const std::string& name) {
    // Member names are ASCII: lowered on the stack; anything else through the converter.
    char16_t buffer[64];
    std::u16string converted;
    std::u16string_view key;
    if (name.size() < std::size(buffer) &&
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (std::size_t i = 0; i < name.size(); ++i)
            buffer[i] = LowerAscii(static_cast<char16_t>(name[i]));
        key = std::u16string_view(buffer, name.size());
    } else {
        converted = Lower(ToU16(name));
        key = converted;
    }
    const MemberNames& table = names ? *names : *MemberNames::Empty();
    // The table made last from this one adds this very name (the usual case: another object of a class
    // already made declares its members in the same order), so the name is not in this one.
    const MemberNames* last = table.lastExtended.load(std::memory_order_acquire);
    if (!(last && last->keys.back() == key)) {
        if (const std::optional<DISPID> id = table.Find(key, NameHash(key)))
            return *id;
    }
    // Moves only this owner's pointer to the longer table; others using the shorter one are
    // unaffected. The new name is last, so the table's size is its id: added to two names, it gets
    // 3.
    names = table.With(key, name);  // kept by the table it extends
    return static_cast<DISPID>(names->keys.size());
}

}  // namespace

DispatchObject::Member& DispatchObject::Declare(const std::string& name) {
    const auto index = static_cast<std::size_t>(DeclareName(names_, name) - 1);
    if (index >= members_.size()) {
        // Copying is needed only when the array would have to reallocate; within its capacity,
        // resize leaves existing members where they are.
        if (index >= members_.capacity() && RunningCall::Of(this)) {
            // A running call declares a member: the members move to storage of their own, as copies, and
            // the running one's stays where it is until the object goes.
            std::vector<Member> grown;
            grown.reserve(2 * index + 1);
            grown.insert(grown.end(), members_.begin(), members_.end());
            // Moving the old vector into retired keeps its buffer at the same address, so the
            // running handler is not disturbed.
            extras().retired.push_back(std::exchange(members_, std::move(grown)));
        }
        // Fills any gap with empty members. For the first own name after five class members the
        // index is 5, and slots 0 to 4 stay empty so that the class's handlers are used.
        members_.resize(index + 1);
    }
    return members_[index];
}

DISPID DispatchObject::AddProperty(const std::string& name, Handler getter, Handler setter) {
    Member& m = Declare(name);
    // An empty handler leaves the existing one in place, so a later call can add a setter to a
    // property that has only a getter.
    if (getter)
        m.getter = std::move(getter);
    if (setter)
        m.setter = std::move(setter);
    return static_cast<DISPID>(&m - members_.data() + 1);
}

DISPID DispatchObject::AddMethod(const std::string& name, Handler method) {
    Member& m = Declare(name);
    m.method = std::move(method);
    return static_cast<DISPID>(&m - members_.data() + 1);
}

// Declare class members before making objects of the class: each object copies names_ when
// constructed and does not see names added later. Unlike the object's version, this one may move
// handlers that are running.
ClassMembers::Member& ClassMembers::Declare(const std::string& name) {
    const auto index = static_cast<std::size_t>(DeclareName(names_, name) - 1);
    if (index >= members_.size())
        members_.resize(index + 1);
    return members_[index];
}

DISPID ClassMembers::AddProperty(const std::string& name, Handler getter, Handler setter) {
    Member& m = Declare(name);
    if (getter)
        m.getter = std::move(getter);
    if (setter)
        m.setter = std::move(setter);
    return static_cast<DISPID>(&m - members_.data() + 1);
}

DISPID ClassMembers::AddMethod(const std::string& name, Handler method) {
    Member& m = Declare(name);
    m.method = std::move(method);
    return static_cast<DISPID>(&m - members_.data() + 1);
}

std::optional<DISPID> DispatchObject::MemberId(const std::string& name) const {
    return FindId(ToU16(name));
}

// Each member holds one fault, so a second injection replaces the first. The name need not be
// declared, which lets an unknown-name fault supply the result for any lookup.
void DispatchObject::InjectFault(const std::string& member, Fault fault) {
    extras().faults[Lower(ToU16(member))] = std::move(fault);
    injected_ = true;
}

// injected_ stays set because call limits depend on it too; Invoke checks for an empty fault map
// itself.
void DispatchObject::ClearFaults() {
    if (extras_)
        extras_->faults.clear();
}

void DispatchObject::LimitCalls(const std::string& member, std::size_t bound) {
    // Setting a limit again also restarts its count at zero.
    extras().callLimits[Lower(ToU16(member))] = CallLimit{bound, 0};
    injected_ = true;
}

// Returns copies, so the result survives ClearCallLog and later calls. Names are compared without
// regard to ASCII case.
std::vector<CallRecord> DispatchObject::CallsTo(const std::string& member) const {
    std::vector<CallRecord> out;
    const std::u16string key = Lower(ToU16(member));
    for (const auto& c : calls())
        if (Lower(ToU16(c.member)) == key)
            out.push_back(c);
    return out;
}

// Clears both logs but leaves faults, call limits and their counts in force.
void DispatchObject::ClearCallLog() {
    if (extras_) {
        extras_->calls.clear();
        extras_->nameLookups.clear();
    }
}

}  // namespace tavit::standins::powerpoint
