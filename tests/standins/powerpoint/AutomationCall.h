// Calls stand-in objects the way an Automation client does: members looked up by name, arguments
// handed over last first (or, for the tests of a caller's mistake, in the order given), and every
// VARIANT and BSTR freed after the call. The fixture checks that the model's objects and BSTRs are
// back at their start after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace tavit::standins::powerpoint::testing {

inline VARIANT I4(std::int32_t value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
inline VARIANT R4(float value) {
    VARIANT v{};
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}
inline VARIANT Bool(bool value) {
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
// The BSTR is freed by the call helpers.
inline VARIANT Str(const std::u16string& text) {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}
inline VARIANT Disp(IDispatch* object) {
    VARIANT v{};
    v.vt = VT_DISPATCH;
    v.pdispVal = object;  // borrowed, as callers pass wrappers' pointers
    return v;
}
inline VARIANT Missing() {
    VARIANT v{};
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// The outcome of one call; owns the result and the exception texts.
struct Outcome {
    HRESULT hr = E_FAIL;
    VARIANT value{};
    EXCEPINFO excepInfo{};

    Outcome() = default;
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;
    Outcome(Outcome&& other) noexcept : hr(other.hr), value(other.value), excepInfo(other.excepInfo) {
        other.value = VARIANT{};
        other.excepInfo = EXCEPINFO{};
    }
    Outcome& operator=(Outcome&& other) noexcept {
        std::swap(hr, other.hr);
        std::swap(value, other.value);
        std::swap(excepInfo, other.excepInfo);
        return *this;
    }
    ~Outcome() {
        ClearVariant(&value);
        ::SysFreeString(excepInfo.bstrSource);
        ::SysFreeString(excepInfo.bstrDescription);
        ::SysFreeString(excepInfo.bstrHelpFile);
    }
    IDispatch* object() const { return value.vt == VT_DISPATCH ? value.pdispVal : nullptr; }
    std::int32_t Long() const { return value.vt == VT_I4 ? value.lVal : -999999; }
    float Float() const { return value.vt == VT_R4 ? value.fltVal : -999999.0f; }
    std::u16string Text() const {
        return value.vt == VT_BSTR && value.bstrVal
                   ? std::u16string(value.bstrVal, ::SysStringLen(value.bstrVal))
                   : std::u16string();
    }
    std::u16string Description() const {
        return excepInfo.bstrDescription ? std::u16string(excepInfo.bstrDescription) : std::u16string();
    }
};

// Invokes with rgvarg exactly as given (rgvarg[0] first).
inline Outcome InvokeRaw(IDispatch* object, const std::u16string& member, WORD kind,
                         std::vector<VARIANT> rgvarg, bool put = false) {
    Outcome out;
    std::u16string name = member;
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    out.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (SUCCEEDED(out.hr)) {
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{rgvarg.empty() ? nullptr : rgvarg.data(), put ? &putId : nullptr,
                          static_cast<UINT>(rgvarg.size()), put ? 1u : 0u};
        out.hr = object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, kind, &params, &out.value,
                                &out.excepInfo, nullptr);
    }
    for (auto& v : rgvarg)
        if (v.vt == VT_BSTR)
            ClearVariant(&v);  // dispatch arguments are borrowed
    return out;
}

// Arguments in the member's declared order; handed over last first, as Automation wants.
inline Outcome Call(IDispatch* object, const std::u16string& member, WORD kind,
                    std::vector<VARIANT> args = {}) {
    return InvokeRaw(object, member, kind, std::vector<VARIANT>(args.rbegin(), args.rend()));
}
inline Outcome Get(IDispatch* object, const std::u16string& member, std::vector<VARIANT> indexes = {}) {
    return Call(object, member, DISPATCH_PROPERTYGET, std::move(indexes));
}
inline Outcome Method(IDispatch* object, const std::u16string& member, std::vector<VARIANT> args = {}) {
    return Call(object, member, DISPATCH_METHOD, std::move(args));
}
// A property put: the value first (the named DISPID_PROPERTYPUT argument), then the indexes last first.
inline Outcome Put(IDispatch* object, const std::u16string& member, VARIANT value,
                   std::vector<VARIANT> indexes = {}) {
    std::vector<VARIANT> rgvarg{value};
    rgvarg.insert(rgvarg.end(), indexes.rbegin(), indexes.rend());
    return InvokeRaw(object, member, DISPATCH_PROPERTYPUT, std::move(rgvarg), true);
}

// Follows a chain of property gets ("TextFrame", "TextRange", "Font") and returns the last object's
// outcome.
inline Outcome Path(IDispatch* start, std::initializer_list<std::u16string> members) {
    Outcome current;
    current.hr = S_OK;
    current.value.vt = VT_DISPATCH;
    current.value.pdispVal = start;
    start->AddRef();
    for (const auto& member : members) {
        Outcome next = Get(current.object(), member);
        if (FAILED(next.hr) || !next.object())
            return next;
        current = std::move(next);
    }
    return current;
}

class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bstrsAtStart_ = LiveBstrCount();
        objectsAtStart_ = DispatchObject::LiveObjectCount();
    }
    // Tests keep their models local, so everything is gone by now.
    void TearDown() override {
        EXPECT_EQ(LiveBstrCount(), bstrsAtStart_) << "a BSTR leaked";
        EXPECT_EQ(DispatchObject::LiveObjectCount(), objectsAtStart_) << "an object leaked";
    }

  private:
    std::size_t bstrsAtStart_ = 0;
    std::size_t objectsAtStart_ = 0;
};

}  // namespace tavit::standins::powerpoint::testing
