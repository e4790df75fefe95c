#include "tavit/native/com/ComWrapper.h"

#include <gsl/util>

namespace tavit::native {
namespace {

const char* KindWord(DISPATCH_FLAGS kind) {
    switch (static_cast<WORD>(kind)) {
        case 1:
            return "Function";
        case 2:
            return "Property getter";
        case 3:
            return "Member";
        case 4:
            return "Property setter";
        default:
            return "Member";
    }
}

// The text of an EXCEPINFO BSTR, "(null)" when absent.
std::string ExceptionText(BSTR text) {
    return text ? bstr_to_utf8(text) : std::string("(null)");
}

}  // namespace

ComWrapper::ComWrapper(WrapperName name, IUnknown* unknown) : dispatch_(nullptr), name_(std::move(name)) {
    if (!unknown) {
        NATIVE_LOG_ERROR(g_log_app, "Cannot wrap %{public}s: null object pointer.", name_.c_str());
        throw std::runtime_error(fmt::format("Cannot wrap {}: null object pointer.", name_.view()));
    }
    void* object = nullptr;
    const HRESULT hr = unknown->QueryInterface(IID_IDispatch, &object);
    if (FAILED(hr) || !object) {
        NATIVE_LOG_ERROR(g_log_app, "Cannot wrap %{public}s: object %p is not an Automation object. hr=0x%X",
                         name_.c_str(), static_cast<void*>(unknown), static_cast<unsigned>(hr));
        throw std::runtime_error(fmt::format("Cannot wrap {}: object is not an Automation object. hr=0x{:X}",
                                             name_.view(), static_cast<std::uint32_t>(hr)));
    }
    dispatch_ = static_cast<IDispatch*>(object);
    NATIVE_LOG_INFO(g_log_arena, "📗 %{public}s retained unknown object. (%p)->QueryInterface()",
                    name_.c_str(), static_cast<void*>(unknown));
}

IUnknown* ComWrapper::ResultObject(const char* member, ComVariant& result) const {
    switch (result.vt) {
        case VT_EMPTY:
        case VT_ERROR:
            return nullptr;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (!result.punkVal)
                LogNullResult(member, result);
            return result.punkVal;
        default: {
            const ScopedVariant owner(std::exchange(result, ComVariant()));
            ThrowUnexpectedResult(member, owner.get());
        }
    }
}

ComWrapper::ComWrapper(const ComWrapper& other) : dispatch_(other.dispatch_), name_(other.name_.view(), 1) {
    NATIVE_LOG_INFO(g_log_arena, "✳️ %{public}s copy constructor from %{public}s.", name_.c_str(),
                    other.name_.c_str());
    const ULONG count = dispatch_->AddRef();
    NATIVE_LOG_INFO(g_log_arena, "📗 %{public}s retained copy of dispatch object. (%p)->AddRef() = %d",
                    name_.c_str(), static_cast<void*>(dispatch_), static_cast<int>(count));
}

ComWrapper& ComWrapper::operator=(const ComWrapper& other) {
    NATIVE_LOG_INFO(g_log_arena, "⬅️ %{public}s copy assignment constructor.", name_.c_str());
    IDispatch* previous = dispatch_;
    // AddRef before Release: assigning a wrapper to itself keeps the object alive.
    const ULONG added = other.dispatch_->AddRef();
    dispatch_ = other.dispatch_;
    NATIVE_LOG_INFO(g_log_arena, "📗 %{public}s retained moved copy of dispatch object. (%p)->AddRef() = %d",
                    name_.c_str(), static_cast<void*>(dispatch_), static_cast<int>(added));
    const ULONG left = previous->Release();
    NATIVE_LOG_INFO(g_log_arena, "📓 %{public}s released previous dispatch object. (%p)->Release() = %d",
                    name_.c_str(), static_cast<void*>(previous), static_cast<int>(left));
    if (this != &other)
        name_ = other.name_;
    return *this;
}

ComWrapper::~ComWrapper() {
    if (!dispatch_)
        return;  // detached
    const ULONG left = dispatch_->Release();
    NATIVE_LOG_INFO(g_log_arena, "📓 %{public}s released dispatch object. (%p)->Release() = %d", name_.c_str(),
                    static_cast<void*>(dispatch_), static_cast<int>(left));
}

ComVariant ComWrapper::InvokeImpl(const char* name, DISPATCH_FLAGS kind, DISPPARAMS& params) const {
    // Member names are short ASCII literals: convert those on the stack, anything else in full.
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
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr)) {
        NATIVE_LOG_ERROR(g_log_com, "%{public}s %{public}s.%{public}s not found on interface %p. hr=0x%X",
                         KindWord(kind), name_.c_str(), name, static_cast<void*>(dispatch_),
                         static_cast<unsigned>(hr));
        return ComVariant::Error(hr);
    }

    if (g_log_com.IsEnabled(OsLogType::Debug)) {
        NATIVE_LOG_DEBUG(g_log_com, "    Invoking %{public}s.%{public}s on %p +%u with %d args...",
                         name_.c_str(), name, static_cast<void*>(dispatch_), static_cast<unsigned>(id),
                         static_cast<int>(params.cArgs));
        for (std::size_t i = 0; i < params.cArgs; ++i)
            NATIVE_LOG_DEBUG(g_log_com, "      ...arg %zu: %{public}s", i,
                             ComVariant(params.rgvarg[i]).ToString().c_str());
        for (std::size_t i = 0; i < params.cNamedArgs; ++i)
            NATIVE_LOG_DEBUG(g_log_com, "      ...named arg %zu: %d", i,
                             static_cast<int>(params.rgdispidNamedArgs[i]));
    }

    ComVariant result;
    EXCEPINFO excepInfo;
    std::memset(&excepInfo, 0, sizeof excepInfo);
    UINT argErr = 0;
    hr = dispatch_->Invoke(id, IID_NULL, 0, kind, &params, &result, &excepInfo, &argErr);
    if (SUCCEEDED(hr))
        return result;

    NATIVE_LOG_ERROR(g_log_com, "      ...HRESULT 0x%X", static_cast<unsigned>(hr));
    if (hr != DISP_E_EXCEPTION)
        return ComVariant::Error(hr);

    auto freeTexts = gsl::finally([&] {
        for (BSTR text : {excepInfo.bstrSource, excepInfo.bstrDescription, excepInfo.bstrHelpFile})
            if (text)
                SysFreeString(text);
    });
    NATIVE_LOG_ERROR(g_log_com, "      ...Exception info:");
    NATIVE_LOG_ERROR(g_log_com, "      ...  scode = 0x%X", static_cast<unsigned>(excepInfo.scode));
    NATIVE_LOG_ERROR(g_log_com, "      ...  wCode = 0x%X", static_cast<unsigned>(excepInfo.wCode));
    NATIVE_LOG_ERROR(g_log_com, "      ...  source = %{public}s",
                     ExceptionText(excepInfo.bstrSource).c_str());
    NATIVE_LOG_ERROR(g_log_com, "      ...  description = %{public}s",
                     ExceptionText(excepInfo.bstrDescription).c_str());
    return ComVariant::Error(FAILED(excepInfo.scode) ? excepInfo.scode : DISP_E_EXCEPTION);
}

void ComWrapper::BrokenPrecondition(const char* text) {
    NATIVE_LOG_ERROR(g_log_app, "%{public}s", text);
    throw std::runtime_error(text);
}

void ComWrapper::ReleaseResult(const char* member, ComVariant& result) {
    const bool isDispatch = result.vt == VT_DISPATCH;
    void* pointer = result.punkVal;
    const ULONG left = result.punkVal->Release();
    if (isDispatch) {
        NATIVE_LOG_INFO(g_log_arena, "📓 Variant of %{public}s released dispatch object. (%p)->Release() = %d",
                        member, pointer, static_cast<int>(left));
    } else {
        NATIVE_LOG_INFO(g_log_arena, "📓 Variant of %{public}s released unknown object. (%p)->Release() = %d",
                        member, pointer, static_cast<int>(left));
    }
    result.punkVal = nullptr;
    result.vt = VT_EMPTY;
}

void ComWrapper::LogNullResult(const char* member, const ComVariant& result) const {
    NATIVE_LOG_INFO(g_log_app, "Call to %{public}s.%{public}s returned null pointer for %{public}s.",
                    name_.c_str(), member, result.ToString().c_str());
}

void ComWrapper::ThrowUnexpectedResult(const char* member, const ComVariant& result) const {
    const std::string text = fmt::format("Unknown object returned by {}.{} method. Variant is {}",
                                         name_.view(), member, result.ToString());
    NATIVE_LOG_ERROR(g_log_app, "InvokeHelper failed: %{public}s", text.c_str());
    throw std::runtime_error(text);
}

void ComWrapper::ThrowNullProperty(const char* member) const {
    const std::string text = fmt::format("Object returned by {}.{} property is null.", name_.view(), member);
    NATIVE_LOG_ERROR(g_log_app, "GetObject failed: %{public}s", text.c_str());
    throw std::runtime_error(text);
}

bool ComWrapper::GetBool(const char* name) const {
    const ScopedVariant v(Get(name));
    if (v->vt == VT_BOOL)
        return v->boolVal == VARIANT_TRUE;
    if (v->vt == VT_I4)
        return v->lVal == -1;
    NATIVE_LOG_ERROR(g_log_app, "Property %{public}s value is not boolean. Variant is %{public}s", name,
                     v->ToString().c_str());
    BrokenPrecondition("Variant must be of type VT_BOOL or VT_I4 and hold BOOL value.");
}

std::int32_t ComWrapper::GetLong(const char* name) const {
    const ScopedVariant v(Get(name));
    if (v->vt == VT_I4)
        return v->lVal;
    BrokenPrecondition("Variant must be of type VT_I4 and hold LONG value.");
}

float ComWrapper::GetFloat(const char* name) const {
    const ScopedVariant v(Get(name));
    if (v->vt == VT_R4)
        return v->fltVal;
    BrokenPrecondition("Variant must be of type VT_R4 and hold FLOAT value.");
}

std::string ComWrapper::GetString(const char* name) const {
    const ScopedVariant v(Get(name));
    if (v->vt != VT_BSTR)
        BrokenPrecondition("Variant must be of type VT_BSTR and hold BSTR value.");
    return bstr_to_utf8(v->bstrVal);
}

std::optional<std::string> ComWrapper::GetOptionalString(const char* name) const {
    const ScopedVariant v(Get(name));
    if (v->vt != VT_BSTR)
        return std::nullopt;
    return bstr_to_utf8(v->bstrVal);
}

std::optional<std::int32_t> ComWrapper::GetOptionalLong(const char* name) const {
    const ScopedVariant v(Get(name));
    if (v->vt == VT_I4)
        return v->lVal;
    return std::nullopt;
}

}  // namespace tavit::native
