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
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/com/ScopedVariant.h"

// The two constructors of every wrapper class: from a raw pointer (the object is named after the class)
// and from (name, pointer), which the call operations use for the objects PowerPoint returns.
#define TAVIT_COM_WRAPPER_CONSTRUCTORS(Class)                                           \
    explicit Class(IUnknown* unknown) : ::tavit::native::ComWrapper(#Class, unknown) {} \
    Class(std::string name, IUnknown* unknown) : ::tavit::native::ComWrapper(std::move(name), unknown) {}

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
    ComWrapper(std::string name, IUnknown* unknown);
    ComWrapper(const ComWrapper& other);
    ComWrapper& operator=(const ComWrapper& other);
    ~ComWrapper();

    IDispatch* dispatch() const { return dispatch_; }
    const std::string& name() const { return name_; }

    // Gives up the wrapper's reference without releasing it, for an owner that must not call the object
    // any more. The wrapper holds nothing afterwards and may only be destroyed, which does nothing.
    [[nodiscard]] IDispatch* Detach() noexcept { return std::exchange(dispatch_, nullptr); }

    // The one dispatch routine. A failed lookup or call is logged and comes back as VT_ERROR.
    [[nodiscard]] ComVariant InvokeImpl(const char* name, DISPATCH_FLAGS kind, DISPPARAMS& params) const;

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

    // Typed property reads. A result of another type is a broken precondition: it is logged and
    // thrown as std::runtime_error.
    bool GetBool(const char* name) const;
    std::int32_t GetLong(const char* name) const;
    float GetFloat(const char* name) const;
    std::string GetString(const char* name) const;
    // A result of another type gives an empty optional, without a log line.
    std::optional<std::string> GetOptionalString(const char* name) const;
    std::optional<std::int32_t> GetOptionalLong(const char* name) const;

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

    // The name of a copy of a wrapper named `name`.
    static std::string CloneName(std::string_view name);
    // Logs and throws a broken precondition of a typed getter.
    [[noreturn]] static void BrokenPrecondition(const char* text);
    // Releases an object result after a wrapper took its own reference.
    static void ReleaseResult(const char* member, ComVariant& result);
    void LogNullResult(const char* member, const ComVariant& result) const;
    [[noreturn]] void ThrowUnexpectedResult(const char* member, const ComVariant& result) const;
    [[noreturn]] void ThrowNullProperty(const char* member) const;

    IDispatch* dispatch_;
    std::string name_;
};

template <typename T, typename... Args>
std::optional<T> ComWrapper::InvokeHelper(const char* name, DISPATCH_FLAGS kind, Args... args) const {
    static_assert(std::is_base_of_v<ComWrapper, T>);
    ComVariant result = Call(name, kind, false, args...);
    switch (result.vt) {
        case VT_EMPTY:
        case VT_ERROR:
            return std::nullopt;
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            if (!result.punkVal) {
                LogNullResult(name, result);
                return std::nullopt;
            }
            if (!g_log_arena.IsEnabled(OsLogType::Info)) {
                // No reference line is written: the caller's wrapper is made at once, under the name a copy
                // of a wrapper named after the member carries, without the copy's AddRef and Release. The
                // result's reference is given back once the wrapper holds its own, on every way out.
                const auto release = gsl::finally([&] { ReleaseResult(name, result); });
                return std::optional<T>(std::in_place, CloneName(name), result.punkVal);
            }
            std::optional<T> wrapper;
            try {
                wrapper.emplace(name, result.punkVal);
            } catch (...) {
                ReleaseResult(name, result);  // the result's reference is given back on every way out
                throw;
            }
            ReleaseResult(name, result);
            return std::optional<T>(*wrapper);  // the caller's copy; the temporary goes
        }
        default: {
            const ScopedVariant owner(result);
            ThrowUnexpectedResult(name, owner.get());
        }
    }
}

template <typename T>
T ComWrapper::CallPropertyGetUnsafe(const char* name) const {
    std::optional<T> object = InvokeHelper<T>(name, kDispatchPropertyGet);
    if (!object)
        ThrowNullProperty(name);
    return T(*object);
}

}  // namespace tavit::native
