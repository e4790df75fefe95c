// A generic Automation object of the PowerPoint stand-in: members by name (case-insensitive, as
// Automation resolves them) with a getter, a setter and a method each, its own DISPIDs, a real
// reference count, a log of every call with a snapshot of its arguments, and injectable faults.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/automation/Automation.h"

namespace tavit::standins::powerpoint {

// An owning pointer to one counted reference of a stand-in object.
template <typename T>
class Ref {
  public:
    Ref() = default;
    // Adopts a reference the caller already owns.
    static Ref Adopt(T* object) {
        Ref r;
        r.object_ = object;
        return r;
    }
    // Takes a new reference.
    static Ref Retain(T* object) {
        if (object)
            object->AddRef();
        return Adopt(object);
    }
    Ref(const Ref& other) : object_(other.object_) {
        if (object_)
            object_->AddRef();
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <typename U>
    Ref(const Ref<U>& other) : object_(other.get()) {
        if (object_)
            object_->AddRef();
    }
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_)
            object_->Release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { Ref().swap(*this); }
    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

  private:
    T* object_ = nullptr;
};

template <typename T, typename... Args>
Ref<T> Make(Args&&... args) {
    return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

// A copy of one argument as the object saw it during the call (texts are copied, since the caller
// frees its BSTRs after the call).
struct ArgSnapshot {
    VARTYPE vt = VT_EMPTY;
    std::int64_t raw = 0;                // the first 8 bytes of the value area
    std::optional<std::u16string> text;  // for VT_BSTR: the text up to the BSTR's length; absent for null
    std::int32_t AsLong() const { return static_cast<std::int32_t>(raw); }
    float AsFloat() const;
    bool operator==(const ArgSnapshot&) const = default;
};

struct CallRecord {
    std::string member;  // as the object knows it
    WORD kind = 0;       // DISPATCH_METHOD / PROPERTYGET / PROPERTYPUT
    LCID lcid = 0;
    bool argumentArrayPresent = false;  // rgvarg was non-null
    std::vector<ArgSnapshot> args;      // in rgvarg order (Automation order: last parameter first)
    std::vector<DISPID> namedArgs;
};

struct NameLookup {
    std::u16string name;
    UINT count = 0;
    LCID lcid = 0;
    bool nullInterfaceId = false;
};

// What a member handler sees of one Invoke. Positional parameters are numbered as the member declares
// them (0 = first parameter), whatever their place in rgvarg.
class Invocation {
  public:
    Invocation(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo)
        : params_(params), result_(result), excepInfo_(excepInfo) {}

    UINT PositionalCount() const { return params_ ? params_->cArgs - params_->cNamedArgs : 0; }
    // The parameter at a declared position, or null when not passed (or passed as a missing parameter:
    // VT_ERROR DISP_E_PARAMNOTFOUND).
    const VARIANT* Param(UINT position) const;
    // The value of a property put (the argument named DISPID_PROPERTYPUT).
    const VARIANT* PutValue() const;

    // A text parameter: absent when missing; a wrong type sets *error to DISP_E_TYPEMISMATCH. The model's
    // members decode their parameters strictly through detail::Arguments.
    std::optional<std::u16string> StringParam(UINT position, HRESULT* error) const;

    VARIANT* result() const { return result_; }
    EXCEPINFO* excepInfo() const { return excepInfo_; }

    HRESULT ReturnLong(std::int32_t value) const;
    HRESULT ReturnFloat(float value) const;
    HRESULT ReturnBool(bool value) const;
    HRESULT ReturnString(std::u16string_view value) const;
    HRESULT ReturnString(const std::string& utf8) const;
    // Hands out a new reference (null gives VT_DISPATCH with a null pointer).
    HRESULT ReturnDispatch(IDispatch* object) const;
    HRESULT ReturnVariant(const VARIANT& value) const;  // bit copy; the handler gives up ownership
    // Fails the call as PowerPoint does for an error raised by the object model.
    HRESULT RaiseException(SCODE scode, const std::u16string& description) const;

  private:
    DISPPARAMS* params_;
    VARIANT* result_;
    EXCEPINFO* excepInfo_;
};

using Handler = std::function<HRESULT(const Invocation&)>;

class DispatchObject;
// The members' names and ids of a class or an object (shared by all that declare the same names in the
// same order).
struct MemberNames;

// The members every object of a class answers, declared once for the class, as a type library declares
// them: each handler is given the object it is called on, so that an object carries no member table of its
// own and making one costs no more than its fields. The table is made on first use and kept for the process;
// an object may still add members of its own (AddProperty, AddMethod), which come first.
class ClassMembers {
  public:
    using Handler = std::function<HRESULT(DispatchObject&, const Invocation&)>;

    // The members `declare` adds.
    ClassMembers(std::string className, const std::function<void(ClassMembers&)>& declare)
        : className_(std::move(className)) {
        declare(*this);
    }
    ClassMembers(const ClassMembers&) = delete;
    ClassMembers& operator=(const ClassMembers&) = delete;

    // Adding a member twice merges its handlers.
    DISPID AddProperty(const std::string& name, Handler getter, Handler setter = nullptr);
    DISPID AddMethod(const std::string& name, Handler method);
    const std::string& className() const { return className_; }

  private:
    friend class DispatchObject;
    struct Member {
        Handler getter, setter, method;
    };
    Member& Declare(const std::string& name);

    std::string className_;
    const MemberNames* names_ = nullptr;
    std::vector<Member> members_;  // by id - 1
};

// A fault injected on a member: it replaces the member's behaviour for the next `times` calls
// (-1: every call).
struct Fault {
    enum class Kind {
        UnknownMember,  // GetIDsOfNames fails with `hr`
        InvokeFails,    // Invoke fails with `hr`
        Exception,      // Invoke fails with DISP_E_EXCEPTION and an EXCEPINFO
        NullDispatch,   // Invoke succeeds with VT_DISPATCH holding null
        Result,         // Invoke succeeds with `result` (bit copy; texts are allocated per call)
    };
    Kind kind = Kind::InvokeFails;
    HRESULT hr = E_FAIL;
    // Exception
    SCODE scode = 0;
    WORD wCode = 0;
    std::optional<std::u16string> source;
    std::optional<std::u16string> description;
    std::optional<std::u16string> helpFile;
    // Result
    VARIANT result{};
    std::optional<std::u16string> resultText;  // for a VT_BSTR result
    int times = -1;

    static Fault Unknown(HRESULT hr = DISP_E_UNKNOWNNAME);
    static Fault Fails(HRESULT hr);
    static Fault RaiseException(SCODE scode, std::optional<std::u16string> source,
                                std::optional<std::u16string> description);
    static Fault ReturnNullDispatch();
    static Fault ReturnValue(const VARIANT& value);
    static Fault ReturnText(std::u16string text);
};

class DispatchObject : public IDispatch {
  public:
    explicit DispatchObject(std::string className);
    // An object of a class whose members `members` declares (kept for the process).
    explicit DispatchObject(const ClassMembers& members);
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

    const std::string& className() const;
    ULONG RefCount() const { return refs_.load(); }
    // The object's IDispatch pointer, and its COM identity (what QueryInterface gives for IUnknown). The
    // two differ, as they do for any object that implements several interfaces: a caller that compares
    // interface pointers where it means the object fails.
    IDispatch* dispatch() { return this; }
    IUnknown* unknown() { return &identity_; }

    // Members. Adding a member twice merges its handlers.
    DISPID AddProperty(const std::string& name, Handler getter, Handler setter = nullptr);
    DISPID AddMethod(const std::string& name, Handler method);
    std::optional<DISPID> MemberId(const std::string& name) const;

    void InjectFault(const std::string& member, Fault fault);
    void ClearFaults();
    // Allows `bound` more calls of the member; the call after them aborts the process with a message, so
    // that a caller looping for ever fails at once instead of at the test's time-out.
    void LimitCalls(const std::string& member, std::size_t bound);
    // Makes QueryInterface refuse IDispatch (an object that is not an Automation object).
    void SetAnswersDispatch(bool answers) { answersDispatch_ = answers; }

    const std::vector<CallRecord>& calls() const;
    const std::vector<NameLookup>& nameLookups() const;
    // Calls of one member, in order.
    std::vector<CallRecord> CallsTo(const std::string& member) const;
    void ClearCallLog();
    void SetCallLogging(bool enabled) { logCalls_ = enabled; }
    // Whether objects made from now on log their calls (on at first). Objects the model makes while it
    // answers a call (a table's cell, a range of slides) log theirs as this says.
    static void SetCallLoggingOfNewObjects(bool enabled);

    // Stand-in objects alive in the process (for leak checks).
    static std::size_t LiveObjectCount();

  protected:
    virtual ~DispatchObject();

  private:
    // The identity: a second IUnknown whose members are the object's.
    class Identity final : public IUnknown {
      public:
        explicit Identity(DispatchObject& object) : object_(object) {}
        HRESULT QueryInterface(REFIID riid, void** object) override {
            return object_.QueryInterface(riid, object);
        }
        ULONG AddRef() override { return object_.AddRef(); }
        ULONG Release() override { return object_.Release(); }

      private:
        DispatchObject& object_;
    };
    struct CallLimit {
        std::size_t bound = 0;
        std::size_t calls = 0;
    };

    // What a call runs; the member's name is in the table of names, as only logs and faults read it.
    struct Member {
        Handler getter, setter, method;
    };
    // The object's own member of that name, declared when new.
    Member& Declare(const std::string& name);
    Fault* ActiveFault(const std::string& member);

    // What every call reads comes first, in the object's first cache line: the count, the switches, the
    // member table and where the members start.
    std::atomic<ULONG> refs_{1};
    bool answersDispatch_ = true;
    bool logCalls_ = true;
    bool injected_ = false;  // a fault or a call limit was set: calls look at them
    // The members' ids by name: the class's names, then the object's own. Objects of a class declare the
    // same names in the same order, so they share one table (made once per sequence of names), which the
    // lookup every call makes finds in the cache. Tables are kept for the process; null until the first
    // member.
    const MemberNames* names_ = nullptr;
    // The object's own members by id (the first has id 1), side by side; empty for an object whose class
    // declares all its members. A member a running call declares never moves the running one: the storage
    // it ran from is kept (the extras' retired members).
    std::vector<Member> members_;
    const ClassMembers* class_ = nullptr;
    // What only tests, call logs and messages read (faults, call limits, the call log, the name of an
    // object without class members), made when first needed: the object stays small, so that a call finds
    // a model object's own fields next to the lines it reads anyway.
    struct Extras;
    std::unique_ptr<Extras> extras_;
    Extras& extras();
    // Member names compare without regard to ASCII case, and are looked up as the caller gives them.
    struct CaseInsensitiveLess {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const;
    };
    std::optional<DISPID> FindId(std::u16string_view name) const;
    Identity identity_{*this};
};

// UTF-8 <-> UTF-16 for the stand-in. Texts come from tests and the model; anything ill-formed becomes
// U+FFFD rather than garbage.
std::u16string ToU16(const std::string& utf8);
std::string ToU8(const std::u16string& utf16);

}  // namespace tavit::standins::powerpoint
