/*
 * Calls members of an Automation object by name and turns the results into C++ values. A wrapper
 * holds one reference on its IDispatch, taken on construction or copy and given back by the
 * destructor. Property getters go through GetInto to InvokeImpl, which resolves the name to an id,
 * invokes it and leaves either the value or a VT_ERROR in the result. The getters then check the
 * type: the strict ones throw on a mismatch, the optional ones return nullopt, so a failed call
 * surfaces there and not in InvokeImpl.
 */
#include "tavit/native/com/ComWrapper.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include <gsl/util>

namespace tavit::native {
namespace {

// The numbers are the DISPATCH_ flags: 1 is a method call, 2 a property get, 4 a property put. 3
// is method and get combined, for members that could be either.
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

// Counts the closing NUL, so the longest name converted on the stack has 63 characters.
constexpr std::size_t kShortName = 64;

// Eight bytes as eight UTF-16 code units, widened side by side.
using Bytes8 = unsigned char __attribute__((vector_size(8)));
using Units8 = std::uint16_t __attribute__((vector_size(16)));
// WidenShortAscii shifts and ORs bytes on the assumption that the lowest byte of a chunk is the
// first character.
static_assert(std::endian::native == std::endian::little, "a chunk's first byte is its lowest");

// Writes eight code units at `out`, one store: the callee's first reads of the name are then served from
// that store, not from eight narrow ones still on their way to the cache.
void StoreWidened(std::uint64_t chunk, OLECHAR* out) {
    Bytes8 bytes;
    std::memcpy(&bytes, &chunk, sizeof bytes);
    const Units8 units = __builtin_convertvector(bytes, Units8);
    std::memcpy(out, &units, sizeof units);
}

// Writes the ASCII name `name` as a NUL-terminated UTF-16 text into `out`, eight characters at a time;
// false (and `out` undefined) for a name that is not ASCII or does not fit.
bool WidenShortAscii(const char* name, std::size_t length, OLECHAR (&out)[kShortName]) {
    if (length >= kShortName)
        return false;
    std::uint64_t seen = 0;  // every byte's bits: a high one marks a byte that is not ASCII
    std::size_t i = 0;
    // Takes whole groups of eight only; for a 12-character name it runs once and leaves i at 8.
    for (; i + 8 <= length; i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, name + i, sizeof chunk);
        seen |= chunk;
        StoreWidened(chunk, out + i);
    }
    if (const std::size_t rest = length - i; rest > 0) {
        // The last few bytes, zeros after them, which end the text: read as the last eight bytes of the
        // name when it has eight, else one by one (nothing past its NUL is read).
        std::uint64_t chunk = 0;
        // For "Presentation" (length 12, i = 8, rest = 4) this reads "entation" and shifts out the
        // low 32 bits, leaving "tion" and four zero bytes. Since rest is at most 7, at least one
        // zero unit always ends the text.
        if (length >= 8) {
            std::memcpy(&chunk, name + length - 8, sizeof chunk);
            chunk >>= 8 * (8 - rest);
        } else {
            for (std::size_t k = 0; k < rest; ++k)
                chunk |= std::uint64_t{static_cast<unsigned char>(name[i + k])} << (8 * k);
        }
        seen |= chunk;
        StoreWidened(chunk, out + i);  // i + 8 <= kShortName: i is a multiple of 8 below it
    } else {
        // The length is a multiple of eight, zero included, so no chunk has written the terminator
        // yet.
        out[length] = 0;
    }
    // ASCII bytes have the top bit clear. A UTF-8 "é" (0xC3 0xA9) sets it, so the caller discards
    // what was written and converts the name in full.
    return (seen & 0x8080808080808080u) == 0;
}

}  // namespace

// Throws when the pointer is null or the object offers no IDispatch. The caller's own reference on
// the object is left as it was; the wrapper gets a separate one.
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
    // QueryInterface has already added the reference that the destructor releases, so there is no
    // AddRef here.
    dispatch_ = static_cast<IDispatch*>(object);
    NATIVE_LOG_INFO(g_log_arena, "📗 %{public}s retained unknown object. (%p)->QueryInterface()",
                    name_.c_str(), static_cast<void*>(unknown));
}

// Returns a borrowed pointer: the reference stays with the result, and the caller must still
// release it there. An empty or error result gives null quietly, a null object gives null with a
// log line, and any other type throws.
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
            // Moves the value into an owner, so that it is cleared while the exception unwinds and
            // the caller's variable is left empty.
            const ScopedVariant owner(std::exchange(result, ComVariant()));
            ThrowUnexpectedResult(member, owner.get());
        }
    }
}

// Both wrappers refer to the same object, each with its own reference, so the source must still
// hold one. The copy's name gains one "_clone".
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
    // Comes last, when this wrapper already points at its new object; the previous one may be
    // destroyed by this call.
    const ULONG left = previous->Release();
    NATIVE_LOG_INFO(g_log_arena, "📓 %{public}s released previous dispatch object. (%p)->Release() = %d",
                    name_.c_str(), static_cast<void*>(previous), static_cast<int>(left));
    // The name is taken over unchanged, without the suffix that copy construction adds.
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

// Does not throw for a failed lookup or call: the HRESULT is stored in the result as VT_ERROR, and
// the caller finds it by checking the type. The arguments stay the caller's.
void ComWrapper::InvokeImpl(MemberName name, DISPATCH_FLAGS kind, DISPPARAMS& params,
                            ComVariant& result) const {
    // Member names are short ASCII literals: converted on the stack, anything else in full.
    alignas(16) OLECHAR shortName[kShortName];
    // Declared out here because names[0] may point into its buffer until GetIDsOfNames has
    // returned.
    std::u16string wideName;
    LPOLESTR names[1] = {shortName};
    if (!WidenShortAscii(name.c_str(), name.size(), shortName)) {
        wideName = utf8_to_utf16(name.view());
        names[0] = wideName.data();
    }
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr)) {
        NATIVE_LOG_ERROR(g_log_com, "%{public}s %{public}s.%{public}s not found on interface %p. hr=0x%X",
                         KindWord(kind), name_.c_str(), name.c_str(), static_cast<void*>(dispatch_),
                         static_cast<unsigned>(hr));
        result = ComVariant::Error(hr);
        return;
    }

    // Checked once up front so that the arguments are not formatted when debug logging is off.
    if (g_log_com.IsEnabled(OsLogType::Debug)) {
        NATIVE_LOG_DEBUG(g_log_com, "    Invoking %{public}s.%{public}s on %p +%u with %d args...",
                         name_.c_str(), name.c_str(), static_cast<void*>(dispatch_),
                         static_cast<unsigned>(id), static_cast<int>(params.cArgs));
        // Automation stores arguments in reverse order, so arg 0 in the log is the last one of the
        // call.
        for (std::size_t i = 0; i < params.cArgs; ++i)
            NATIVE_LOG_DEBUG(g_log_com, "      ...arg %zu: %{public}s", i,
                             ComVariant(params.rgvarg[i]).ToString().c_str());
        for (std::size_t i = 0; i < params.cNamedArgs; ++i)
            NATIVE_LOG_DEBUG(g_log_com, "      ...named arg %zu: %d", i,
                             static_cast<int>(params.rgdispidNamedArgs[i]));
    }

    // Zeroed so that fields the callee leaves alone read as null or 0 in the code below.
    EXCEPINFO excepInfo;
    std::memset(&excepInfo, 0, sizeof excepInfo);
    UINT argErr = 0;
    hr = dispatch_->Invoke(id, IID_NULL, 0, kind, &params, &result, &excepInfo, &argErr);
    if (SUCCEEDED(hr))
        return;

    NATIVE_LOG_ERROR(g_log_com, "      ...HRESULT 0x%X", static_cast<unsigned>(hr));
    // Only DISP_E_EXCEPTION comes with a filled EXCEPINFO; any other failure is passed on as it
    // is.
    if (hr != DISP_E_EXCEPTION) {
        result = ComVariant::Error(hr);
        return;
    }

    // The callee hands these strings over to the caller. They are freed on leaving the function,
    // after the log lines have read them and also if building one of those texts throws.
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
    // The callee's own code is more precise, so 0x80070057 in scode is what the caller sees. An
    // scode of 0, as when only wCode is set, would look like success and is replaced by
    // DISP_E_EXCEPTION.
    result = ComVariant::Error(FAILED(excepInfo.scode) ? excepInfo.scode : DISP_E_EXCEPTION);
}

void ComWrapper::GetInto(MemberName name, ScopedVariant& owner) const {
    VARIANT none[1];  // never a null array, also without arguments
    DISPPARAMS params{none, nullptr, 0, 0};
    // receive() clears what the owner held before the call, so an owner can be used for several
    // reads.
    InvokeImpl(name, kDispatchPropertyGet, params, owner.receive());
}

// Never returns, which is why the getters can end with a call to it and have no return value after
// it.
void ComWrapper::BrokenPrecondition(const char* text) {
    NATIVE_LOG_ERROR(g_log_app, "%{public}s", text);
    throw std::runtime_error(text);
}

// The result must hold a non-null object as VT_DISPATCH or VT_UNKNOWN. Both kinds are released
// through punkVal, since IDispatch derives from IUnknown and the pointers share the union's
// storage.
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
    // Emptied so that clearing the variable later does not release the same reference again.
    result.punkVal = nullptr;
    result.vt = VT_EMPTY;
}

void ComWrapper::LogNullResult(const char* member, const ComVariant& result) const {
    NATIVE_LOG_INFO(g_log_app, "Call to %{public}s.%{public}s returned null pointer for %{public}s.",
                    name_.c_str(), member, result.ToString().c_str());
}

// The text is complete before the throw, so the result may be freed during unwinding.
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

// True is -1 in both accepted types: VARIANT_TRUE in a VT_BOOL, and msoTrue where Office returns
// an MsoTriState as VT_I4. Other numbers count as false, so a mixed state of -2 gives false. Any
// other type, including the VT_ERROR of a failed call, throws.
bool ComWrapper::GetBool(MemberName name) const {
    ScopedVariant v;
    GetInto(name, v);
    if (v->vt == VT_BOOL)
        return v->boolVal == VARIANT_TRUE;
    if (v->vt == VT_I4)
        return v->lVal == -1;
    NATIVE_LOG_ERROR(g_log_app, "Property %{public}s value is not boolean. Variant is %{public}s",
                     name.c_str(), v->ToString().c_str());
    BrokenPrecondition("Variant must be of type VT_BOOL or VT_I4 and hold BOOL value.");
}

// Nothing is converted: a VT_I2 or a VT_R8 throws just as a failed call does.
std::int32_t ComWrapper::GetLong(MemberName name) const {
    ScopedVariant v;
    GetInto(name, v);
    if (v->vt == VT_I4)
        return v->lVal;
    BrokenPrecondition("Variant must be of type VT_I4 and hold LONG value.");
}

float ComWrapper::GetFloat(MemberName name) const {
    ScopedVariant v;
    GetInto(name, v);
    if (v->vt == VT_R4)
        return v->fltVal;
    BrokenPrecondition("Variant must be of type VT_R4 and hold FLOAT value.");
}

std::string ComWrapper::GetString(MemberName name) const {
    ScopedVariant v;
    GetInto(name, v);
    if (v->vt != VT_BSTR)
        BrokenPrecondition("Variant must be of type VT_BSTR and hold BSTR value.");
    // The UTF-8 copy is made before the owner goes out of scope and frees the BSTR.
    return bstr_to_utf8(v->bstrVal);
}

// A failed call and a property of another type both give nullopt and cannot be told apart here. A
// null BSTR is still a string and gives an empty one.
std::optional<std::string> ComWrapper::GetOptionalString(MemberName name) const {
    ScopedVariant v;
    GetInto(name, v);
    if (v->vt != VT_BSTR)
        return std::nullopt;
    return bstr_to_utf8(v->bstrVal);
}

std::optional<std::int32_t> ComWrapper::GetOptionalLong(MemberName name) const {
    ScopedVariant v;
    GetInto(name, v);
    if (v->vt == VT_I4)
        return v->lVal;
    return std::nullopt;
}

}  // namespace tavit::native
