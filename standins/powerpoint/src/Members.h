// Helpers the object model uses to declare its members: strict decoding of parameters by declared
// position and of property-put values, and typed properties over a getter and a setter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint::detail {

// Reads the parameters of one call by their declared position. Types are checked strictly (a text
// where a number belongs is DISP_E_TYPEMISMATCH, a required parameter not passed DISP_E_PARAMNOTFOUND,
// more arguments than declared DISP_E_BADPARAMCOUNT), so that a caller passing its arguments in the
// wrong order fails. The first failure is kept; later reads return defaults.
class Arguments {
  public:
    Arguments(const Invocation& call, UINT declared);

    std::int32_t Long(UINT position);
    std::optional<std::int32_t> OptionalLong(UINT position);
    float Single(UINT position);
    std::optional<float> OptionalSingle(UINT position);
    // An MsoTriState or Boolean parameter: VT_BOOL, or VT_I4 holding -1, 0 or 1.
    bool TriState(UINT position);
    std::optional<bool> OptionalTriState(UINT position);
    std::u16string String(UINT position);
    IDispatch* Dispatch(UINT position);

    // The value of a property put.
    std::int32_t PutLong();
    float PutSingle();
    bool PutTriState();
    std::u16string PutString();

    bool ok() const { return status_ == S_OK; }
    HRESULT status() const { return status_; }

  private:
    const VARIANT* Required(UINT position);
    std::optional<std::int32_t> ReadLong(const VARIANT* v);
    std::optional<float> ReadSingle(const VARIANT* v);
    std::optional<bool> ReadTriState(const VARIANT* v);
    void Fail(HRESULT hr) {
        if (status_ == S_OK)
            status_ = hr;
    }

    const Invocation& call_;
    HRESULT status_ = S_OK;
};

// Fails a call with PowerPoint's error for a value or index out of range.
HRESULT OutOfRange(const Invocation& call, std::u16string_view member);
HRESULT ObjectGone(const Invocation& call, std::u16string_view member);

// Typed properties. A getter returns the value; a setter may refuse it by returning a failure (it gets
// the call for RaiseException). A property without setter is read-only. The member keeps the getter as
// given (as a rule a lambda that holds only the object's pointer), so that a call reaches it at once.
using LongSetter = std::function<HRESULT(const Invocation&, std::int32_t)>;
using SingleSetter = std::function<HRESULT(const Invocation&, float)>;

// Gets take no parameter; a get with arguments is a caller's mistake.
HRESULT GetArguments(const Invocation& call);
Handler LongSetterHandler(LongSetter set);
Handler SingleSetterHandler(SingleSetter set);
Handler TriStateSetterHandler(std::function<void(bool)> set);
Handler StringSetterHandler(std::function<void(std::u16string)> set);

// A read whose answer `answer` hands back: the getter's value, or the failure of a get with arguments.
template <typename Get, typename Answer>
Handler Getter(Get get, Answer answer) {
    return [get = std::move(get), answer](const Invocation& c) {
        if (HRESULT hr = GetArguments(c); FAILED(hr))
            return hr;
        return answer(c, get());
    };
}

template <typename Get>
void LongProperty(DispatchObject& o, const std::string& name, Get get, LongSetter set = nullptr) {
    o.AddProperty(name,
                  Getter(std::move(get), [](const Invocation& c, std::int32_t v) { return c.ReturnLong(v); }),
                  LongSetterHandler(std::move(set)));
}
template <typename Get>
void SingleProperty(DispatchObject& o, const std::string& name, Get get, SingleSetter set = nullptr) {
    o.AddProperty(name, Getter(std::move(get), [](const Invocation& c, float v) { return c.ReturnFloat(v); }),
                  SingleSetterHandler(std::move(set)));
}
// MsoTriState properties answer VT_I4 -1 or 0, as PowerPoint does.
template <typename Get>
void TriStateProperty(DispatchObject& o, const std::string& name, Get get,
                      std::function<void(bool)> set = nullptr) {
    o.AddProperty(name,
                  Getter(std::move(get), [](const Invocation& c, std::int32_t v) { return c.ReturnLong(v); }),
                  TriStateSetterHandler(std::move(set)));
}
// VARIANT_BOOL properties answer VT_BOOL.
template <typename Get>
void BoolProperty(DispatchObject& o, const std::string& name, Get get) {
    o.AddProperty(name, Getter(std::move(get), [](const Invocation& c, bool v) { return c.ReturnBool(v); }));
}
// A text, made for the answer (std::u16string) or kept by the object and handed out as a view
// (std::u16string_view): copied once, into the BSTR of the answer.
template <typename Get>
void StringProperty(DispatchObject& o, const std::string& name, Get get,
                    std::function<void(std::u16string)> set = nullptr) {
    o.AddProperty(
        name,
        Getter(std::move(get), [](const Invocation& c, std::u16string_view v) { return c.ReturnString(v); }),
        StringSetterHandler(std::move(set)));
}
// An object property; the getter, called as get(call, &error), returns the object (no reference taken)
// or fails the call itself by returning null after setting *error.
template <typename Get>
void ObjectProperty(DispatchObject& o, const std::string& name, Get get) {
    o.AddProperty(name, [get = std::move(get)](const Invocation& c) {
        if (HRESULT hr = GetArguments(c); FAILED(hr))
            return hr;
        HRESULT error = S_OK;
        IDispatch* object = get(c, &error);
        if (FAILED(error))
            return error;
        return c.ReturnDispatch(object);
    });
}
// An object property that is always there: get() gives the object.
template <typename T, typename Get>
void ChildProperty(DispatchObject& o, const std::string& name, Get get) {
    o.AddProperty(name, Getter(std::move(get), [](const Invocation& c, T* child) {
                      return c.ReturnDispatch(child->dispatch());
                  }));
}

// Declares the members of a class once, for all its objects: every handler is given the object it is called
// on (as Self&) and holds nothing of it. The typed forms mirror the properties above: `get` takes the
// object; a setter takes the object first.
template <typename Self>
class ClassDeclarations {
  public:
    explicit ClassDeclarations(ClassMembers& members) : members_(members) {}

    // A handler: HRESULT(Self&, const Invocation&).
    template <typename Get>
    void Property(const std::string& name, Get get) {
        members_.AddProperty(name, Bind(std::move(get)));
    }
    template <typename Get, typename Set>
    void Property(const std::string& name, Get get, Set set) {
        members_.AddProperty(name, Bind(std::move(get)), Bind(std::move(set)));
    }
    template <typename Run>
    void Method(const std::string& name, Run run) {
        members_.AddMethod(name, Bind(std::move(run)));
    }

    // get: std::int32_t(Self&); set: HRESULT(Self&, const Invocation&, std::int32_t).
    template <typename Get, typename Set = std::nullptr_t>
    void Long(const std::string& name, Get get, Set set = nullptr) {
        Typed(
            name, std::move(get), [](const Invocation& c, std::int32_t v) { return c.ReturnLong(v); },
            std::move(set), [](Arguments& args) { return args.PutLong(); });
    }
    // get: float(Self&); set: HRESULT(Self&, const Invocation&, float).
    template <typename Get, typename Set = std::nullptr_t>
    void Single(const std::string& name, Get get, Set set = nullptr) {
        Typed(
            name, std::move(get), [](const Invocation& c, float v) { return c.ReturnFloat(v); },
            std::move(set), [](Arguments& args) { return args.PutSingle(); });
    }
    // An MsoTriState (VT_I4 -1 or 0). get: std::int32_t(Self&); set: void(Self&, bool).
    template <typename Get, typename Set = std::nullptr_t>
    void TriState(const std::string& name, Get get, Set set = nullptr) {
        Typed(
            name, std::move(get), [](const Invocation& c, std::int32_t v) { return c.ReturnLong(v); },
            Unfailing<bool>(std::move(set)), [](Arguments& args) { return args.PutTriState(); });
    }
    // A VARIANT_BOOL. get: bool(Self&).
    template <typename Get>
    void Bool(const std::string& name, Get get) {
        Typed(
            name, std::move(get), [](const Invocation& c, bool v) { return c.ReturnBool(v); }, nullptr,
            nullptr);
    }
    // get: std::u16string or std::u16string_view (Self&); set: void(Self&, std::u16string).
    template <typename Get, typename Set = std::nullptr_t>
    void String(const std::string& name, Get get, Set set = nullptr) {
        Typed(
            name, std::move(get),
            [](const Invocation& c, std::u16string_view v) { return c.ReturnString(v); },
            Unfailing<std::u16string>(std::move(set)), [](Arguments& args) { return args.PutString(); });
    }
    // get: IDispatch*(Self&, const Invocation&, HRESULT* error), as ObjectProperty.
    template <typename Get>
    void Object(const std::string& name, Get get) {
        Property(name, [get = std::move(get)](Self& self, const Invocation& c) {
            if (HRESULT hr = GetArguments(c); FAILED(hr))
                return hr;
            HRESULT error = S_OK;
            IDispatch* object = get(self, c, &error);
            if (FAILED(error))
                return error;
            return c.ReturnDispatch(object);
        });
    }
    // An object that is always there. get: T*(Self&).
    template <typename Get>
    void Child(const std::string& name, Get get) {
        Property(name, [get = std::move(get)](Self& self, const Invocation& c) {
            if (HRESULT hr = GetArguments(c); FAILED(hr))
                return hr;
            return c.ReturnDispatch(get(self)->dispatch());
        });
    }

  private:
    template <typename F>
    static ClassMembers::Handler Bind(F f) {
        return [f = std::move(f)](DispatchObject& object, const Invocation& c) -> HRESULT {
            return f(static_cast<Self&>(object), c);
        };
    }
    // A setter that cannot refuse its value: void(Self&, T) as HRESULT(Self&, const Invocation&, T).
    template <typename T, typename Set>
    static auto Unfailing(Set set) {
        if constexpr (std::is_null_pointer_v<Set>) {
            return nullptr;
        } else {
            return [set = std::move(set)](Self& self, const Invocation&, T value) {
                set(self, std::move(value));
                return S_OK;
            };
        }
    }
    template <typename Get, typename Answer, typename Set, typename Read>
    void Typed(const std::string& name, Get get, Answer answer, Set set, Read read) {
        ClassMembers::Handler getter = Bind([get = std::move(get), answer](Self& self, const Invocation& c) {
            if (HRESULT hr = GetArguments(c); FAILED(hr))
                return hr;
            return answer(c, get(self));
        });
        if constexpr (std::is_null_pointer_v<Set>) {
            members_.AddProperty(name, std::move(getter));
        } else {
            members_.AddProperty(
                name, std::move(getter),
                Bind([set = std::move(set), read](Self& self, const Invocation& c) -> HRESULT {
                    Arguments args(c, 0);
                    auto value = read(args);
                    if (!args.ok())
                        return args.status();
                    return set(self, c, std::move(value));
                }));
        }
    }

    ClassMembers& members_;
};

// Item(Index) of a collection by 1-based number.
template <typename T>
HRESULT ItemByIndex(const Invocation& call, const std::vector<Ref<T>>& items, std::u16string_view member) {
    Arguments args(call, 1);
    const std::int32_t index = args.Long(0);
    if (!args.ok())
        return args.status();
    if (index < 1 || static_cast<std::size_t>(index) > items.size())
        return OutOfRange(call, member);
    return call.ReturnDispatch(items[static_cast<std::size_t>(index - 1)].get());
}

template <typename T>
std::int32_t CountOf(const std::vector<T>& items) {
    return static_cast<std::int32_t>(items.size());
}

}  // namespace tavit::standins::powerpoint::detail
