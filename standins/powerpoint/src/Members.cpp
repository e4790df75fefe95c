/*
 * Turns the raw VARIANTs of a call into typed values and wraps typed setters as property-put
 * handlers. A handler builds an Arguments, reads what it needs, then tests ok() once before using
 * the values, since failed reads return plain defaults. Put values arrive apart from the
 * positional arguments, so the setter handlers declare zero positions and read the value through
 * the Put functions.
 */
#include "Members.h"

#include "tavit/standins/powerpoint/Constants.h"
#include "tavit/standins/powerpoint/OleRoutines.h"

namespace tavit::standins::powerpoint::detail {

// `declared` is only an upper limit: with 1 declared, 2 arguments fail here, while 0 fail only
// when Required looks for position 0. As the first failure is kept, a count error outranks any
// later type error.
Arguments::Arguments(const Invocation& call, UINT declared) : call_(call) {
    if (call.PositionalCount() > declared)
        Fail(DISP_E_BADPARAMCOUNT);
}

const VARIANT* Arguments::Required(UINT position) {
    const VARIANT* v = call_.Param(position);
    if (!v)
        Fail(DISP_E_PARAMNOTFOUND);
    return v;
}

// Nothing is coerced: a VT_R8 holding 3.0 is a type mismatch. The pointer must not be null.
std::optional<std::int32_t> Arguments::ReadLong(const VARIANT* v) {
    switch (v->vt) {
        case VT_I4:
            return v->lVal;
        case VT_I2:
            return v->iVal;
        default:
            Fail(DISP_E_TYPEMISMATCH);
            return std::nullopt;
    }
}

// Integers are refused, so a whole number must still arrive as VT_R4 or VT_R8. A double is
// narrowed to float and may lose precision.
std::optional<float> Arguments::ReadSingle(const VARIANT* v) {
    switch (v->vt) {
        case VT_R4:
            return v->fltVal;
        case VT_R8:
            return static_cast<float>(v->dblVal);
        default:
            Fail(DISP_E_TYPEMISMATCH);
            return std::nullopt;
    }
}

std::optional<bool> Arguments::ReadTriState(const VARIANT* v) {
    std::int32_t value;
    switch (v->vt) {
        case VT_BOOL:
            value = v->boolVal;
            break;
        case VT_I4:
            value = v->lVal;
            break;
        case VT_I2:
            value = v->iVal;
            break;
        default:
            Fail(DISP_E_TYPEMISMATCH);
            return std::nullopt;
    }
    // VARIANT_TRUE is -1, the same as msoTrue, so Booleans and integers share these tests. A VT_I4
    // of 2 matches none of them and ends as DISP_E_OVERFLOW, not as true.
    if (value == msoTrue || value == msoCTrue)
        return true;
    if (value == msoFalse)
        return false;
    Fail(DISP_E_OVERFLOW);
    return std::nullopt;
}

// A returned 0 may be a real argument or a failed read; only ok() tells them apart.
std::int32_t Arguments::Long(UINT position) {
    const VARIANT* v = Required(position);
    return v ? ReadLong(v).value_or(0) : 0;
}

// An omitted argument and one of the wrong type both give nullopt, but only the second sets a
// failure status.
std::optional<std::int32_t> Arguments::OptionalLong(UINT position) {
    const VARIANT* v = call_.Param(position);
    return v ? ReadLong(v) : std::nullopt;
}

float Arguments::Single(UINT position) {
    const VARIANT* v = Required(position);
    return v ? ReadSingle(v).value_or(0.0f) : 0.0f;
}

std::optional<float> Arguments::OptionalSingle(UINT position) {
    const VARIANT* v = call_.Param(position);
    return v ? ReadSingle(v) : std::nullopt;
}

bool Arguments::TriState(UINT position) {
    const VARIANT* v = Required(position);
    return v ? ReadTriState(v).value_or(false) : false;
}

std::optional<bool> Arguments::OptionalTriState(UINT position) {
    const VARIANT* v = call_.Param(position);
    return v ? ReadTriState(v) : std::nullopt;
}

std::u16string Arguments::String(UINT position) {
    const VARIANT* v = Required(position);
    if (!v)
        return {};
    if (v->vt != VT_BSTR) {
        Fail(DISP_E_TYPEMISMATCH);
        return {};
    }
    // A null BSTR counts as the empty string. Taking the length from SysStringLen keeps any null
    // characters inside the text.
    return v->bstrVal ? std::u16string(v->bstrVal, ::SysStringLen(v->bstrVal)) : std::u16string();
}

IDispatch* Arguments::Dispatch(UINT position) {
    const VARIANT* v = Required(position);
    if (!v)
        return nullptr;
    if (v->vt != VT_DISPATCH) {
        Fail(DISP_E_TYPEMISMATCH);
        return nullptr;
    }
    // The pointer is borrowed from the call's VARIANT with no reference added, and it may be null
    // even when ok() is true.
    return v->pdispVal;
}

std::int32_t Arguments::PutLong() {
    const VARIANT* v = call_.PutValue();
    // The comma expression records the failure, then returns the default.
    if (!v)
        return Fail(DISP_E_PARAMNOTFOUND), 0;
    return ReadLong(v).value_or(0);
}

float Arguments::PutSingle() {
    const VARIANT* v = call_.PutValue();
    if (!v)
        return Fail(DISP_E_PARAMNOTFOUND), 0.0f;
    return ReadSingle(v).value_or(0.0f);
}

bool Arguments::PutTriState() {
    const VARIANT* v = call_.PutValue();
    if (!v)
        return Fail(DISP_E_PARAMNOTFOUND), false;
    return ReadTriState(v).value_or(false);
}

std::u16string Arguments::PutString() {
    const VARIANT* v = call_.PutValue();
    if (!v)
        return Fail(DISP_E_PARAMNOTFOUND), std::u16string();
    if (v->vt != VT_BSTR)
        return Fail(DISP_E_TYPEMISMATCH), std::u16string();
    return v->bstrVal ? std::u16string(v->bstrVal, ::SysStringLen(v->bstrVal)) : std::u16string();
}

// The message carries the member's name, as in "LineFormat.Weight : Integer out of range."; float
// members get the same wording.
HRESULT OutOfRange(const Invocation& call, std::u16string_view member) {
    return call.RaiseException(E_INVALIDARG, std::u16string(member) + u" : Integer out of range.");
}

HRESULT ObjectGone(const Invocation& call, std::u16string_view member) {
    return call.RaiseException(E_FAIL, std::u16string(member) + u" : Object does not exist.");
}

HRESULT GetArguments(const Invocation& call) {
    return call.PositionalCount() == 0 ? S_OK : DISP_E_BADPARAMCOUNT;
}

// An empty setter gives a null handler, not one that fails when called, which is how a property is
// declared without a put.
Handler LongSetterHandler(LongSetter set) {
    if (!set)
        return nullptr;
    return [set = std::move(set)](const Invocation& c) {
        Arguments args(c, 0);
        const std::int32_t value = args.PutLong();
        // The setter runs only with a decoded value, and its own HRESULT, such as a range error,
        // becomes the result of the put.
        return args.ok() ? set(c, value) : args.status();
    };
}

Handler SingleSetterHandler(SingleSetter set) {
    if (!set)
        return nullptr;
    return [set = std::move(set)](const Invocation& c) {
        Arguments args(c, 0);
        const float value = args.PutSingle();
        return args.ok() ? set(c, value) : args.status();
    };
}

// This setter returns nothing, so a put can fail only while its value is being decoded.
Handler TriStateSetterHandler(std::function<void(bool)> set) {
    if (!set)
        return nullptr;
    return [set = std::move(set)](const Invocation& c) {
        Arguments args(c, 0);
        const bool value = args.PutTriState();
        if (!args.ok())
            return args.status();
        set(value);
        return S_OK;
    };
}

Handler StringSetterHandler(std::function<void(std::u16string)> set) {
    if (!set)
        return nullptr;
    return [set = std::move(set)](const Invocation& c) {
        Arguments args(c, 0);
        std::u16string value = args.PutString();
        if (!args.ok())
            return args.status();
        set(std::move(value));
        return S_OK;
    };
}

}  // namespace tavit::standins::powerpoint::detail
