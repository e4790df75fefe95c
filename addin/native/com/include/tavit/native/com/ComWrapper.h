// ComWrapper owns one counted reference to a PowerPoint Automation object and calls its members by
// name through IDispatch (GetIDsOfNames, then Invoke). Every call passes through InvokeImpl.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <gsl/util>

#include "tavit/automation/Automation.h"
#include "tavit/native/com/ComVariant.h"
#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/MemberName.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/com/ScopedVariant.h"
#include "tavit/native/com/WrapperName.h"

// The two constructors of every wrapper class: from a raw pointer (the object is named after the class)
// and from (name, pointer), which the call operations use for the objects PowerPoint returns.
#define TAVIT_COM_WRAPPER_CONSTRUCTORS(Class)                                                       \
    explicit Class(IUnknown* unknown) : ::tavit::native::ComWrapper(#Class, unknown) {}             \
    Class(std::string_view name, IUnknown* unknown) : ::tavit::native::ComWrapper(name, unknown) {} \
    Class(::tavit::native::WrapperName name, IUnknown* unknown)                                     \
        : ::tavit::native::ComWrapper(std::move(name), unknown) {}

namespace tavit::native {

// A VT_BSTR argument made from a UTF-8 text, cleared (its BSTR freed) on every way out of its scope.
class BstrArgument {
  public:
    explicit BstrArgument(std::string_view utf8) : variant_(Make(utf8)) {}
    const VARIANT& get() const { return variant_.get(); }

  private:
    static ComVariant Make(std::string_view utf8) {
        ComVariant v;
        v.vt = VT_BSTR;
        v.bstrVal = make_bstr(utf8);
        return v;
    }

    ScopedVariant variant_;
};

// The code of a call's result: a VT_ERROR result gives the code it carries, anything else S_OK. The result
// is taken over and cleared, as by Discard.
inline HRESULT TakeResultCode(ComVariant&& result) noexcept {
    const ScopedVariant owner(std::exchange(result, ComVariant()));
    return owner->IsError() ? owner->scode : S_OK;
}

// An optional parameter left out: PowerPoint applies its default.
inline VARIANT MissingArgument() {
    VARIANT v = ZeroVariant();
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

class ComWrapper {
  public:
    // Takes its own reference through QueryInterface for IDispatch; the caller keeps its reference.
    // Throws std::runtime_error for a null pointer or an object that is not an Automation object.
    ComWrapper(std::string_view name, IUnknown* unknown) : ComWrapper(WrapperName(name), unknown) {}
    ComWrapper(WrapperName name, IUnknown* unknown);
    ComWrapper(const ComWrapper& other);
    ComWrapper& operator=(const ComWrapper& other);
    ~ComWrapper();

    IDispatch* dispatch() const { return dispatch_; }
    std::string_view name() const { return name_.view(); }

    // Gives up the wrapper's reference without releasing it, for an owner that must not call the object
    // any more. The wrapper holds nothing afterwards and may only be destroyed, which does nothing.
    [[nodiscard]] IDispatch* Detach() noexcept { return std::exchange(dispatch_, nullptr); }

    // The one dispatch routine. A failed lookup or call is logged and comes back as VT_ERROR.
    [[nodiscard]] ComVariant InvokeImpl(MemberName name, DISPATCH_FLAGS kind, DISPPARAMS& params) const {
        ComVariant result;
        InvokeImpl(name, kind, params, result);
        return result;
    }
    // The same, writing the result into `result`, which must be empty (VT_EMPTY), in place: the callee
    // writes it there itself, and nothing copies it on the way back.
    void InvokeImpl(MemberName name, DISPATCH_FLAGS kind, DISPPARAMS& params, ComVariant& result) const;

    // Arguments are given in Automation order (last parameter first): VARIANTs are copied bit for bit
    // (the caller keeps what they point to), ints become VT_I4, floats VT_R4.
    template <typename... Args>
    [[nodiscard]] ComVariant Get(const char* name, Args... args) const {
        return Call(name, kDispatchPropertyGet, false, args...);
    }
    // The first argument is the new value (the named DISPID_PROPERTYPUT argument), indexes follow.
    template <typename... Args>
    [[nodiscard]] ComVariant Set(const char* name, Args... args) const {
        static_assert(sizeof...(Args) >= 1, "a property put needs a value");
        return Call(name, kDispatchPropertyPut, true, args...);
    }
    template <typename... Args>
    [[nodiscard]] ComVariant Invoke(const char* name, Args... args) const {
        return Call(name, kDispatchMethod, false, args...);
    }

    // Wraps an object result: empty when the call failed or gave a null object; throws
    // std::runtime_error for a result of any other type.
    template <typename T, typename... Args>
    std::optional<T> InvokeHelper(const char* name, DISPATCH_FLAGS kind, Args... args) const;
    template <typename T, typename... Args>
    std::optional<T> CallMethod(const char* name, Args... args) const {
        return InvokeHelper<T>(name, kDispatchMethod, args...);
    }
    // Throws std::runtime_error when the property gives no object.
    template <typename T>
    T CallPropertyGetUnsafe(const char* name) const;
    // CallPropertyGetUnsafe's wrapper, made inside the optional that always holds it.
    template <typename T>
    std::optional<T> CallPropertyGetUnsafeWrapped(const char* name) const;

    // Typed property reads. A result of another type is a broken precondition: it is logged and
    // thrown as std::runtime_error.
    bool GetBool(MemberName name) const;
    std::int32_t GetLong(MemberName name) const;
    float GetFloat(MemberName name) const;
    std::string GetString(MemberName name) const;
    // A result of another type gives an empty optional, without a log line.
    std::optional<std::string> GetOptionalString(MemberName name) const;
    std::optional<std::int32_t> GetOptionalLong(MemberName name) const;

  private:
    static VARIANT ToArgument(const VARIANT& v) { return v; }
    static VARIANT ToArgument(int v) { return MakeVariantLong(v); }
    static VARIANT ToArgument(float v) { return MakeVariantFloat(v); }

    template <typename... Args>
    [[nodiscard]] ComVariant Call(const char* name, DISPATCH_FLAGS kind, bool namedPut, Args... args) const {
        // The arguments live on the stack: never a null array, also without arguments, and no allocation.
        VARIANT argv[sizeof...(Args) > 0 ? sizeof...(Args) : 1];
        std::size_t i = 0;
        ((argv[i++] = ToArgument(args)), ...);
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{argv, namedPut ? &putId : nullptr, static_cast<UINT>(sizeof...(Args)),
                          namedPut ? 1u : 0u};
        return InvokeImpl(name, kind, params);
    }

    // The object of an object result; null when the call failed (logged already) or gave a null object
    // (logged here). A result of any other type is cleared and thrown as std::runtime_error.
    IUnknown* ResultObject(const char* member, ComVariant& result) const;
    // Whether reference lines are written. When they are not, the wrapper the caller receives is made at
    // once from the result, under the name the copies of a wrapper named after the member would carry,
    // without the copies' AddRef and Release, which nobody sees.
    static bool LogsReferences() { return g_log_arena.IsEnabled(OsLogType::Info); }
    // A property read without arguments, its result held by `owner`, for the typed getters.
    void GetInto(MemberName name, ScopedVariant& owner) const;
    // Logs and throws a broken precondition of a typed getter.
    [[noreturn]] static void BrokenPrecondition(const char* text);
    // Releases an object result after a wrapper took its own reference.
    static void ReleaseResult(const char* member, ComVariant& result);
    void LogNullResult(const char* member, const ComVariant& result) const;
    [[noreturn]] void ThrowUnexpectedResult(const char* member, const ComVariant& result) const;
    [[noreturn]] void ThrowNullProperty(const char* member) const;
    // A property's object, which it must give: `make` builds what the caller receives, from a wrapper's
    // name and the object, or from the wrapper it copies.
    template <typename T, typename Make>
    auto RequiredObject(const char* name, Make make) const;

    IDispatch* dispatch_;
    WrapperName name_;
};

template <typename T, typename... Args>
std::optional<T> ComWrapper::InvokeHelper(const char* name, DISPATCH_FLAGS kind, Args... args) const {
    static_assert(std::is_base_of_v<ComWrapper, T>);
    ComVariant result = Call(name, kind, false, args...);
    IUnknown* const object = ResultObject(name, result);
    if (!object)
        return std::nullopt;
    if (!LogsReferences()) {
        // The result's reference is given back once the wrapper holds its own, on every way out.
        const auto release = gsl::finally([&] { ReleaseResult(name, result); });
        return std::optional<T>(std::in_place, WrapperName(name, 1), object);
    }
    std::optional<T> wrapper;
    try {
        wrapper.emplace(name, object);
    } catch (...) {
        ReleaseResult(name, result);  // the result's reference is given back on every way out
        throw;
    }
    ReleaseResult(name, result);
    return std::optional<T>(*wrapper);  // the caller's copy; the temporary goes
}

template <typename T>
T ComWrapper::CallPropertyGetUnsafe(const char* name) const {
    return RequiredObject<T>(
        name, [](auto&&... arguments) { return T(std::forward<decltype(arguments)>(arguments)...); });
}

template <typename T>
std::optional<T> ComWrapper::CallPropertyGetUnsafeWrapped(const char* name) const {
    return RequiredObject<T>(name, [](auto&&... arguments) {
        return std::optional<T>(std::in_place, std::forward<decltype(arguments)>(arguments)...);
    });
}

template <typename T, typename Make>
auto ComWrapper::RequiredObject(const char* name, Make make) const {
    if (!LogsReferences()) {
        ComVariant result = Call(name, kDispatchPropertyGet, false);
        IUnknown* const object = ResultObject(name, result);
        if (!object)
            ThrowNullProperty(name);
        const auto release = gsl::finally([&] { ReleaseResult(name, result); });
        return make(WrapperName(name, 2), object);  // InvokeHelper's copy, and the caller's
    }
    std::optional<T> object = InvokeHelper<T>(name, kDispatchPropertyGet);
    if (!object)
        ThrowNullProperty(name);
    return make(*object);  // the caller's copy
}

}  // namespace tavit::native
