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

std::u16string Lower(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

BSTR AllocBstr(const std::optional<std::u16string>& text) {
    return text ? ::SysAllocStringLen(text->data(), static_cast<UINT>(text->size())) : nullptr;
}

bool IsMissing(const VARIANT& v) {
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

}  // namespace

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
    const VARIANT& v = params_->rgvarg[params_->cArgs - 1 - position];
    return IsMissing(v) ? nullptr : &v;
}

const VARIANT* Invocation::PutValue() const {
    if (!params_)
        return nullptr;
    for (UINT i = 0; i < params_->cNamedArgs; ++i)
        if (params_->rgdispidNamedArgs[i] == DISPID_PROPERTYPUT)
            return &params_->rgvarg[i];
    return nullptr;
}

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
        result_->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT Invocation::ReturnString(const std::u16string& value) const {
    if (result_) {
        result_->vt = VT_BSTR;
        result_->bstrVal = AllocBstr(value);
    }
    return S_OK;
}

HRESULT Invocation::ReturnString(const std::string& utf8) const {
    return ReturnString(ToU16(utf8));
}

HRESULT Invocation::ReturnDispatch(IDispatch* object) const {
    if (result_) {
        if (object)
            object->AddRef();
        result_->vt = VT_DISPATCH;
        result_->pdispVal = object;
    }
    return S_OK;
}

HRESULT Invocation::ReturnVariant(const VARIANT& value) const {
    if (result_)
        *result_ = value;
    return S_OK;
}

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

Fault Fault::ReturnText(std::u16string text) {
    Fault f;
    f.kind = Kind::Result;
    f.result.vt = VT_BSTR;
    f.resultText = std::move(text);
    return f;
}

// --- DispatchObject -------------------------------------------------------------------------------

DispatchObject::DispatchObject(std::string className) : className_(std::move(className)) {
    ++g_liveObjects;
}

DispatchObject::~DispatchObject() {
    --g_liveObjects;
}

std::size_t DispatchObject::LiveObjectCount() {
    return g_liveObjects.load();
}

HRESULT DispatchObject::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(&identity_);
    } else if (riid == IID_IDispatch && answersDispatch_) {
        *object = static_cast<IDispatch*>(this);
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
    ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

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

// FNV-1a of the name in lower case (ASCII).
std::uint64_t NameHash(std::u16string_view name) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (char16_t c : name) {
        hash = (hash ^ LowerAscii(c)) * 1099511628211ULL;
    }
    return hash;
}

bool SameName(std::u16string_view a, std::u16string_view lowered) {
    if (a.size() != lowered.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != lowered[i])
            return false;
    return true;
}

}  // namespace

// The names of the first N members (ids 1..N) and, in hash order, their ids. Never changes once made; the
// tables that add one more name hang off it, made when first needed and kept for the process.
struct DispatchObject::NameTable {
    struct Entry {
        std::uint64_t hash;
        DISPID id;
    };
    std::vector<Entry> entries;
    // Lower case (ASCII), by id - 1.
    std::vector<std::u16string> keys;

    mutable std::mutex mutex;
    mutable std::map<std::u16string, std::shared_ptr<const NameTable>> extended;

    static const std::shared_ptr<const NameTable>& Empty() {
        static const std::shared_ptr<const NameTable> empty = std::make_shared<NameTable>();
        return empty;
    }

    // This table and `key` (not in it) as the next member's name.
    std::shared_ptr<const NameTable> With(const std::u16string& key) const {
        std::lock_guard lock(mutex);
        auto& next = extended[key];
        if (!next) {
            auto table = std::make_shared<NameTable>();
            table->keys = keys;
            table->keys.push_back(key);
            table->entries = entries;
            const Entry entry{NameHash(key), static_cast<DISPID>(table->keys.size())};
            table->entries.insert(
                std::upper_bound(table->entries.begin(), table->entries.end(), entry.hash,
                                 [](std::uint64_t value, const Entry& e) { return value < e.hash; }),
                entry);
            next = std::move(table);
        }
        return next;
    }
};

std::optional<DISPID> DispatchObject::FindId(std::u16string_view name) const {
    const NameTable& table = names_ ? *names_ : *NameTable::Empty();
    const std::uint64_t hash = NameHash(name);
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), hash,
                               [](const NameTable::Entry& entry, std::uint64_t value) { return entry.hash < value; });
    for (; it != table.entries.end() && it->hash == hash; ++it)
        if (SameName(name, table.keys[static_cast<std::size_t>(it->id - 1)]))
            return it->id;
    return std::nullopt;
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
    return a.size() < b.size();
}

HRESULT DispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    if (!names[0])
        return E_POINTER;
    const std::u16string_view key(names[0]);
    if (logCalls_)
        nameLookups_.push_back(NameLookup{std::u16string(key), count, lcid, riid == IID_NULL});
    if (!(riid == IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (auto f = injected_ ? faults_.find(key) : faults_.end();
        f != faults_.end() && f->second.kind == Fault::Kind::UnknownMember) {
        HRESULT hr = f->second.hr;
        if (f->second.times > 0 && --f->second.times == 0)
            faults_.erase(f);
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return hr;
    }
    const std::optional<DISPID> found = FindId(key);
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!found)
        return DISP_E_UNKNOWNNAME;
    ids[0] = *found;
    // Parameter names are not supported: this object model is called positionally.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

Fault* DispatchObject::ActiveFault(const std::string& member) {
    auto it = faults_.find(Lower(ToU16(member)));
    if (it == faults_.end() || it->second.kind == Fault::Kind::UnknownMember)
        return nullptr;
    return &it->second;
}

HRESULT DispatchObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    (void)argErr;
    // The table has as many names as the object has members, and is read by every lookup anyway.
    if (id < 1 || !names_ || static_cast<std::size_t>(id) > names_->keys.size())
        return DISP_E_MEMBERNOTFOUND;
    if (!(riid == IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!params)
        return E_INVALIDARG;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    if (params->cNamedArgs > params->cArgs || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    Member& member = members_[static_cast<std::size_t>(id - 1)];

    if (auto limit = !injected_ || callLimits_.empty() ? callLimits_.end() : callLimits_.find(ToU16(member.name));
        limit != callLimits_.end()) {
        if (limit->second.calls++ == limit->second.bound) {
            std::fprintf(stderr, "%s.%s was called more than %zu times: a loop that does not end?\n",
                         className_.c_str(), member.name.c_str(), limit->second.bound);
            std::abort();
        }
    }

    if (logCalls_) {
        CallRecord record{member.name, flags, lcid, params->rgvarg != nullptr, {}, {}};
        for (UINT i = 0; i < params->cArgs; ++i) {
            const VARIANT& v = params->rgvarg[i];
            ArgSnapshot snap{v.vt, v.llVal, std::nullopt};
            if (v.vt == VT_BSTR && v.bstrVal)
                snap.text = std::u16string(v.bstrVal, ::SysStringLen(v.bstrVal));
            record.args.push_back(std::move(snap));
        }
        for (UINT i = 0; i < params->cNamedArgs; ++i)
            record.namedArgs.push_back(params->rgdispidNamedArgs[i]);
        calls_.push_back(std::move(record));
    }

    if (result) {
        std::memset(result, 0, sizeof *result);
        result->vt = VT_EMPTY;
    }

    if (Fault* fault = !injected_ || faults_.empty() ? nullptr : ActiveFault(member.name)) {
        const Fault f = *fault;
        if (fault->times > 0 && --fault->times == 0)
            faults_.erase(Lower(ToU16(member.name)));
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
    switch (flags) {
        case DISPATCH_PROPERTYGET:
            if (!member.getter)
                return DISP_E_MEMBERNOTFOUND;
            if (params->cNamedArgs != 0)
                return DISP_E_NONAMEDARGS;
            return member.getter(invocation);
        case DISPATCH_METHOD:
            if (!member.method)
                return DISP_E_MEMBERNOTFOUND;
            if (params->cNamedArgs != 0)
                return DISP_E_NONAMEDARGS;
            return member.method(invocation);
        case DISPATCH_PROPERTYPUT:
            if (!member.setter)
                return DISP_E_MEMBERNOTFOUND;
            if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTOPTIONAL;
            return member.setter(invocation);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

DispatchObject::Member& DispatchObject::Declare(const std::string& name) {
    std::u16string key = Lower(ToU16(name));
    if (const std::optional<DISPID> id = FindId(key))
        return members_[static_cast<std::size_t>(*id - 1)];
    names_ = (names_ ? *names_ : *NameTable::Empty()).With(key).get();  // kept by the table it extends
    const DISPID id = static_cast<DISPID>(members_.size() + 1);
    return members_.emplace_back(Member{id, name, nullptr, nullptr, nullptr});
}

DISPID DispatchObject::AddProperty(const std::string& name, Handler getter, Handler setter) {
    Member& m = Declare(name);
    if (getter)
        m.getter = std::move(getter);
    if (setter)
        m.setter = std::move(setter);
    return m.id;
}

DISPID DispatchObject::AddMethod(const std::string& name, Handler method) {
    Member& m = Declare(name);
    m.method = std::move(method);
    return m.id;
}

std::optional<DISPID> DispatchObject::MemberId(const std::string& name) const {
    return FindId(ToU16(name));
}

void DispatchObject::InjectFault(const std::string& member, Fault fault) {
    faults_[Lower(ToU16(member))] = std::move(fault);
    injected_ = true;
}

void DispatchObject::ClearFaults() {
    faults_.clear();
}

void DispatchObject::LimitCalls(const std::string& member, std::size_t bound) {
    callLimits_[Lower(ToU16(member))] = CallLimit{bound, 0};
    injected_ = true;
}

std::vector<CallRecord> DispatchObject::CallsTo(const std::string& member) const {
    std::vector<CallRecord> out;
    const std::u16string key = Lower(ToU16(member));
    for (const auto& c : calls_)
        if (Lower(ToU16(c.member)) == key)
            out.push_back(c);
    return out;
}

void DispatchObject::ClearCallLog() {
    calls_.clear();
    nameLookups_.clear();
}

}  // namespace tavit::standins::powerpoint
