/*
 * Exercises ComWrapper, which calls the members of an Automation object by name, against fakes
 * that count references and record lookups and calls. A call goes from name lookup to Invoke to a
 * ComVariant, which the typed getters and InvokeHelper turn into a value, an empty optional or an
 * exception. Expected reference counts include the one held by the test's own Ref, so an object
 * with a single wrapper stands at 2. Log lines pile up within a test, so ClearLog separates the
 * lines of one step from those of the next.
 */
#include "tavit/native/com/ComWrapper.h"

#include <gmock/gmock.h>

#include <gsl/util>

#include "NativeFixture.h"

namespace tavit::native::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// An object with one member of each kind and members returning every result type of interest.
ppt::Ref<ppt::DispatchObject> MakeProbe() {
    auto probe = ppt::Make<ppt::DispatchObject>("Probe");
    auto* self = probe.get();
    self->AddProperty("Count", [](const ppt::Invocation& c) { return c.ReturnLong(7); });
    self->AddProperty("Ratio", [](const ppt::Invocation& c) { return c.ReturnFloat(0.5f); });
    self->AddProperty("Title",
                      [](const ppt::Invocation& c) { return c.ReturnString(std::string("Q&A – live")); });
    self->AddProperty("Visible", [](const ppt::Invocation& c) { return c.ReturnBool(true); });
    // The handler is stored in the probe itself, so it captures the raw pointer: a counted
    // reference here would keep the object alive through its own member. Reading Child therefore
    // hands back the probe, and its reference count shows what happens to an object result.
    self->AddProperty("Child", [self](const ppt::Invocation& c) { return c.ReturnDispatch(self); });
    // A null getter makes Left a property that these tests only put.
    self->AddProperty("Left", nullptr, [](const ppt::Invocation&) { return S_OK; });
    self->AddMethod("Run", [](const ppt::Invocation&) { return S_OK; });
    return probe;
}

// The VARIANT only borrows the BSTR. Whoever allocated the text still frees it after the call.
VARIANT Text(BSTR b) {
    VARIANT v = ZeroVariant();
    v.vt = VT_BSTR;
    v.bstrVal = b;
    return v;
}

using ComWrapperTest = NativeTest;

TEST_F(ComWrapperTest, ReferencesFollowConstructionCopyAssignmentAndDestruction) {
    auto a = MakeProbe();
    auto b = MakeProbe();
    {
        ComWrapper first("First", a->unknown());
        // One reference belongs to the Ref in a and one to the wrapper, which gets its own through
        // QueryInterface rather than by taking over the caller's.
        EXPECT_EQ(a->RefCount(), 2u);
        EXPECT_THAT(Log("arena"), ElementsAre(Fmt("📗 First retained unknown object. (%p)->QueryInterface()",
                                                  static_cast<void*>(a->unknown()))));
        ComWrapper copy(first);
        ComWrapper copyOfCopy(copy);
        EXPECT_EQ(a->RefCount(), 4u);
        EXPECT_EQ(copy.name(), "First_clone");
        EXPECT_EQ(copyOfCopy.name(), "First_clone_clone");

        ComWrapper second("Second", b->unknown());
        ClearLog();
        // Assignment retains the new object before it releases the old one, as the order of the
        // log lines below shows. Object a goes from 4 to 5 (the Ref, first, copy, copyOfCopy and
        // second), while b falls back to the 1 held by its Ref.
        second = copyOfCopy;
        EXPECT_EQ(second.name(), "First_clone_clone");  // the plain source name, no suffix
        EXPECT_EQ(a->RefCount(), 5u);
        EXPECT_EQ(b->RefCount(), 1u);
        void* pa = a->dispatch();
        void* pb = b->dispatch();
        EXPECT_THAT(
            Log("arena"),
            ElementsAre("⬅️ Second copy assignment constructor.",
                        Fmt("📗 Second retained moved copy of dispatch object. (%p)->AddRef() = %d", pa, 5),
                        Fmt("📓 Second released previous dispatch object. (%p)->Release() = %d", pb, 1)));

        // Going through a reference keeps compilers from warning about a plain self-assignment.
        // The count must stay at 5 and the name must survive, which a release or a clearing before
        // the copy would endanger.
        auto& alias = second;
        second = alias;  // self-assignment
        EXPECT_EQ(a->RefCount(), 5u);
        EXPECT_EQ(second.name(), "First_clone_clone");
    }
    EXPECT_EQ(a->RefCount(), 1u);
    EXPECT_EQ(b->RefCount(), 1u);
}

TEST_F(ComWrapperTest, ConstructionNeedsAnAutomationObject) {
    EXPECT_THROW(ComWrapper("Nothing", nullptr), std::runtime_error);
    auto plain = MakeProbe();
    // The object now refuses to hand out its dispatch interface, so the constructor throws. The
    // count of 1 afterwards shows that the failed attempt kept no reference.
    plain->SetAnswersDispatch(false);
    EXPECT_THROW(ComWrapper("Plain", plain->unknown()), std::runtime_error);
    EXPECT_EQ(plain->RefCount(), 1u);
}

TEST_F(ComWrapperTest, InvokeHelperLeavesExactlyOneReferenceWithTheCaller) {
    auto app = ppt::Make<ppt::Application>();
    ComWrapper application("CPowerPointApplication", app->unknown());
    auto* presentations = &app->presentations();
    ASSERT_EQ(presentations->RefCount(), 1u);
    {
        // Invoke returns the object with a reference of its own, which has to be released once the
        // wrapper holds one. If it were not, the count here would be 3 instead of 2, and it would
        // not return to 1 after the block.
        auto wrapper = application.InvokeHelper<ComWrapper>("Presentations", kDispatchPropertyGet);
        ASSERT_TRUE(wrapper.has_value());
        EXPECT_EQ(wrapper->name(), "Presentations_clone");
        EXPECT_EQ(presentations->RefCount(), 2u);
        auto required = application.CallPropertyGetUnsafe<ComWrapper>("Presentations");
        EXPECT_EQ(presentations->RefCount(), 3u);
    }
    EXPECT_EQ(presentations->RefCount(), 1u);
}

// Without reference lines the wrappers are made at once, without the copies' AddRef and Release: the caller
// still gets the same names and holds exactly one reference per wrapper.
TEST_F(ComWrapperTest, ObjectResultsCarryTheSameNamesAndReferencesWhetherOrNotReferencesAreLogged) {
    auto app = ppt::Make<ppt::Application>();
    ComWrapper application("CPowerPointApplication", app->unknown());
    auto* presentations = &app->presentations();
    // Debug lets the reference lines through and Error suppresses them, so the loop runs both ways
    // of building the result. In each pass the three wrappers and the application's own reference
    // add up to 4.
    for (const auto level : {platform::oslog::OsLogType::Debug, platform::oslog::OsLogType::Error}) {
        SCOPED_TRACE(static_cast<int>(level));
        platform::oslog::OsLog::SetMinimumType(level);
        {
            const auto optional = application.InvokeHelper<ComWrapper>("Presentations", kDispatchPropertyGet);
            const auto required = application.CallPropertyGetUnsafe<ComWrapper>("Presentations");
            const auto wrapped = application.CallPropertyGetUnsafeWrapped<ComWrapper>("Presentations");
            ASSERT_TRUE(optional && wrapped);
            EXPECT_EQ(optional->name(), "Presentations_clone");
            // The suffix counts the copies that the logged path makes: InvokeHelper adds one, and
            // the required and wrapped forms add a second on top of it.
            EXPECT_EQ(required.name(), "Presentations_clone_clone");
            EXPECT_EQ(wrapped->name(), "Presentations_clone_clone");
            EXPECT_EQ(presentations->RefCount(), 4u);
        }
        EXPECT_EQ(presentations->RefCount(), 1u);
        // The wrapped form writes the reference lines of the required form, or none.
        ClearLog();
        { const auto required = application.CallPropertyGetUnsafe<ComWrapper>("Presentations"); }
        const std::vector<std::string> requiredLines = Log("arena");
        ClearLog();
        { const auto wrapped = application.CallPropertyGetUnsafeWrapped<ComWrapper>("Presentations"); }
        EXPECT_EQ(Log("arena"), requiredLines);
        EXPECT_EQ(requiredLines.empty(), level == platform::oslog::OsLogType::Error);
    }
    // The wrapped form returns an optional, yet it still throws when the property yields no
    // object. No presentation has been added to this application, so there is no active one.
    EXPECT_THROW(application.CallPropertyGetUnsafeWrapped<ComWrapper>("ActivePresentation"),
                 std::runtime_error);
}

// A name longer than a wrapper keeps inside it is copied, assigned and suffixed alike.
TEST_F(ComWrapperTest, LongNamesAreCopiedAndAssignedLikeShortOnes) {
    auto probe = MakeProbe();
    const std::string longName(70, 'N');
    ComWrapper first(longName, probe->unknown());
    ComWrapper copy(first);
    EXPECT_EQ(copy.name(), longName + "_clone");
    ComWrapper other("Short", probe->unknown());
    // The two assignments change the length in both directions: other goes from a short name to
    // one of 76 characters (70 plus the suffix), and copy then goes from long to short. No part of
    // the previous name may remain.
    other = copy;
    EXPECT_EQ(other.name(), longName + "_clone");
    copy = ComWrapper("Short", probe->unknown());
    EXPECT_EQ(copy.name(), "Short");
    EXPECT_EQ(ComWrapper(copy).name(), "Short_clone");
}

TEST_F(ComWrapperTest, ArgumentListsAreBuiltAsAutomationExpectsThem) {
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());
    BSTR value = make_bstr("value");
    BSTR name = make_bstr("NAME");
    // A failed ASSERT returns from the test at once, so the texts are freed by a scope guard. It
    // runs after the calls, which need both texts alive.
    auto clear = gsl::finally([&] {
        SysFreeString(value);
        SysFreeString(name);
    });

    // The texts are passed as ready VARIANTs, while the plain int and float are converted by the
    // wrapper, to VT_I4 and VT_R4. Set takes the new value first and the index after it.
    Discard(w.Invoke("Run", Text(value), Text(name), 3, 2.5f));
    Discard(w.Set("Left", 12.5f, 4));
    Discard(w.Get("Count"));

    const auto& calls = probe->calls();
    ASSERT_EQ(calls.size(), 3u);
    // In the order given, texts and numbers converted as they should be, no named argument.
    EXPECT_EQ(calls[0].kind, DISPATCH_METHOD);
    ASSERT_EQ(calls[0].args.size(), 4u);
    EXPECT_EQ(calls[0].args[0].text, u"value");
    EXPECT_EQ(calls[0].args[1].text, u"NAME");
    EXPECT_EQ(calls[0].args[2].vt, VT_I4);
    EXPECT_EQ(calls[0].args[2].AsLong(), 3);
    EXPECT_EQ(calls[0].args[3].vt, VT_R4);
    EXPECT_EQ(calls[0].args[3].AsFloat(), 2.5f);
    EXPECT_THAT(calls[0].namedArgs, IsEmpty());
    // A put names its value (first) DISPID_PROPERTYPUT; the index follows.
    EXPECT_EQ(calls[1].kind, DISPATCH_PROPERTYPUT);
    EXPECT_THAT(calls[1].namedArgs, ElementsAre(-3));
    ASSERT_EQ(calls[1].args.size(), 2u);
    EXPECT_EQ(calls[1].args[0].vt, VT_R4);
    EXPECT_EQ(calls[1].args[1].AsLong(), 4);
    // No argument: still an array, of length 0.
    EXPECT_EQ(calls[2].kind, DISPATCH_PROPERTYGET);
    EXPECT_TRUE(calls[2].argumentArrayPresent);
    EXPECT_THAT(calls[2].args, IsEmpty());
    // Names are looked up every time, one at a time, with the system default locale; Invoke uses locale 0.
    ASSERT_EQ(probe->nameLookups().size(), 3u);
    for (const auto& lookup : probe->nameLookups()) {
        EXPECT_EQ(lookup.count, 1u);
        EXPECT_EQ(lookup.lcid, 0x0800u);
        // The interface id parameter of a name lookup is reserved in Automation and has to be
        // IID_NULL.
        EXPECT_TRUE(lookup.nullInterfaceId);
    }
    EXPECT_EQ(calls[0].lcid, 0u);
}

// Short ASCII names are widened eight characters at a time: each length around those steps, a name too
// long for the stack and names with a byte that is not ASCII in the first eight or in the last few reach
// the object whole, without a character more or less.
TEST_F(ComWrapperTest, MemberNamesReachTheObjectWholeWhateverTheirLength) {
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());
    // Bytes and UTF-16 units differ for the names that are not ASCII: "Größe" takes 7 bytes but 5
    // units, and "Abcdefghé" takes 10 bytes but 9 units, with the odd character after the first
    // eight. A length counted in bytes would leave extra characters at the end.
    std::vector<std::string> names = {
        "C",     "Count",     "Abcdefg", "Abcdefgh",           "Abcdefghi",          "SlideIndex",
        "Größe", "Abcdefghé", "名前",    std::string(63, 'x'), std::string(64, 'y'), std::string(150, 'z')};
    for (std::size_t length = 15; length <= 17; ++length)
        names.push_back(std::string(length, 'n'));
    // Apart from Count, the probe has none of these members, so the calls fail and their results
    // are dropped. The fake records the name before that, and the recorded name is all the test
    // needs.
    for (const std::string& name : names)
        Discard(w.Get(name.c_str()));
    ASSERT_EQ(probe->nameLookups().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(probe->nameLookups()[i].name, utf8_to_utf16(names[i])) << names[i];
    EXPECT_EQ(w.GetLong("Count"), 7);  // a literal's length is known where it is given
}

TEST_F(ComWrapperTest, UnknownMemberIsLoggedOnceWithTheKindOfCall) {
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());
    void* p = probe->dispatch();
    // The three entry points share the lookup but differ in the kind of call, which picks the
    // first word of the log line. A failed lookup comes back as a VT_ERROR variant holding the
    // HRESULT; nothing is thrown at this level.
    const struct {
        std::function<ComVariant()> call;
        const char* kindWord;
    } cases[] = {
        {[&] { return w.Get("Missing"); }, "Property getter"},
        {[&] { return w.Invoke("Missing"); }, "Function"},
        {[&] { return w.Set("Missing", 1); }, "Property setter"},
    };
    for (const auto& c : cases) {
        ClearLog();
        ComVariant r = c.call();
        EXPECT_EQ(r.vt, VT_ERROR);
        EXPECT_EQ(r.scode, DISP_E_UNKNOWNNAME);
        EXPECT_THAT(Log("com"), ElementsAre(Fmt("%s Probe.Missing not found on interface %p. hr=0x%X",
                                                c.kindWord, p, 0x80020006u)));
    }
    EXPECT_THAT(probe->calls(), IsEmpty()) << "Invoke must not be attempted";

    ClearLog();
    // InvokeHelper turns the error variant into an empty optional and adds no line of its own to
    // the one from the lookup.
    EXPECT_FALSE(w.InvokeHelper<ComWrapper>("Missing", kDispatchPropertyGet).has_value());
    EXPECT_EQ(Log("com").size(), 1u);
    EXPECT_THAT(Log("application"), IsEmpty());

    ClearLog();
    // A typed getter has no way to return "nothing", so it throws. Its message speaks of the type,
    // because what it sees is a VT_ERROR variant where it needs VT_I4; the reason for the failure
    // is in the com log.
    EXPECT_THROW(w.GetLong("Missing"), std::runtime_error);
    EXPECT_THAT(Log("application"), ElementsAre("Variant must be of type VT_I4 and hold LONG value."));
}

TEST_F(ComWrapperTest, FailedInvokeAndExceptionInfo) {
    platform::oslog::OsLog::SetMinimumType(platform::oslog::OsLogType::Info);  // leave the call dumps out
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());

    probe->InjectFault("Count", ppt::Fault::Fails(DISP_E_TYPEMISMATCH));
    ComVariant failed = w.Get("Count");
    EXPECT_EQ(failed.vt, VT_ERROR);
    EXPECT_EQ(failed.scode, DISP_E_TYPEMISMATCH);
    EXPECT_THAT(Log("com"), ElementsAre("      ...HRESULT 0x80020005"));

    struct Case {
        SCODE scode;
        std::optional<std::u16string> source, description;
        HRESULT expected;
        const char* sourceText;
        const char* descriptionText;
    };
    // The scode that comes with the exception becomes the result when it is set, as with E_FAIL in
    // the first row. When it is 0, the result falls back to DISP_E_EXCEPTION (0x80020009), the
    // HRESULT of Invoke itself, so a raised exception cannot look like success. Absent texts are
    // logged as "(null)".
    const Case cases[] = {
        {E_FAIL, u"Microsoft PowerPoint", u"Slides.Item : Integer out of range.", E_FAIL,
         "Microsoft PowerPoint", "Slides.Item : Integer out of range."},
        {0, std::nullopt, std::nullopt, DISP_E_EXCEPTION, "(null)", "(null)"},
    };
    for (const auto& c : cases) {
        ClearLog();
        probe->InjectFault("Count", ppt::Fault::RaiseException(c.scode, c.source, c.description));
        ComVariant r = w.Get("Count");
        EXPECT_EQ(r.vt, VT_ERROR);
        EXPECT_EQ(r.scode, c.expected);
        EXPECT_THAT(Log("com"),
                    ElementsAre("      ...HRESULT 0x80020009", "      ...Exception info:",
                                Fmt("      ...  scode = 0x%X", static_cast<unsigned>(c.scode)),
                                "      ...  wCode = 0x0", Fmt("      ...  source = %s", c.sourceText),
                                Fmt("      ...  description = %s", c.descriptionText)));
    }
    // The fixture's leak check shows the EXCEPINFO texts were freed.
}

TEST_F(ComWrapperTest, NullAndUnexpectedObjectResults) {
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());

    // An injected fault stays in force until another replaces it, so the second read of Child
    // below gets the null pointer too.
    probe->InjectFault("Child", ppt::Fault::ReturnNullDispatch());
    EXPECT_FALSE(w.InvokeHelper<ComWrapper>("Child", kDispatchPropertyGet).has_value());
    EXPECT_THAT(Log("application"),
                ElementsAre("Call to Probe.Child returned null pointer for <VT: DISPATCH(9), PTR: 0x0>."));

    ClearLog();
    try {
        // The required form goes through the same conversion, so the line about the null pointer
        // comes first, and then throws where InvokeHelper returned an empty optional.
        w.CallPropertyGetUnsafe<ComWrapper>("Child");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Object returned by Probe.Child property is null.");
    }
    EXPECT_THAT(Log("application"),
                ElementsAre(HasSubstr("returned null pointer"),
                            "GetObject failed: Object returned by Probe.Child property is null."));

    ClearLog();
    // A result that is neither an object nor a null pointer makes even InvokeHelper throw, since
    // an empty optional would hide the wrong type. BYTES counts UTF-16 storage: 3 characters take
    // 6 bytes.
    probe->InjectFault("Child", ppt::Fault::ReturnText(u"abc"));
    const std::string expected =
        "Unknown object returned by Probe.Child method. Variant is <VT: BSTR(8), BYTES: 6, VALUE: abc>";
    try {
        w.InvokeHelper<ComWrapper>("Child", kDispatchPropertyGet);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    EXPECT_THAT(Log("application"), ElementsAre("InvokeHelper failed: " + expected));
    // The fixture's leak check shows the BSTR result was freed.
}

TEST_F(ComWrapperTest, ObjectResultLogsItsRelease) {
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());
    ClearLog();
    {
        auto child = w.InvokeHelper<ComWrapper>("Child", kDispatchPropertyGet);
        ASSERT_TRUE(child);
        void* p = probe->dispatch();
        // The probe starts at 2, for the Ref and w. The returned variant raises it to 3 and
        // QueryInterface to 4; releasing the variant gives 3, the copy 4, and dropping the first
        // wrapper 3. The reference of the returned child is what remains.
        EXPECT_THAT(
            Log("arena"),
            ElementsAre(Fmt("📗 Child retained unknown object. (%p)->QueryInterface()", p),
                        Fmt("📓 Variant of Child released dispatch object. (%p)->Release() = %d", p, 3),
                        "✳️ Child_clone copy constructor from Child.",
                        Fmt("📗 Child_clone retained copy of dispatch object. (%p)->AddRef() = %d", p, 4),
                        Fmt("📓 Child released dispatch object. (%p)->Release() = %d", p, 3)));
        EXPECT_EQ(probe->RefCount(), 3u);
    }
    EXPECT_EQ(probe->RefCount(), 2u);
}

TEST_F(ComWrapperTest, UnknownObjectResultIsWrappedAndItsReferenceReleased) {
    auto probe = MakeProbe();
    auto* self = probe.get();
    bool returnNull = false;
    // The handler reads returnNull through a reference, so setting it later in the test changes
    // the next answer without a new property.
    self->AddProperty("Parent", [self, &returnNull](const ppt::Invocation& c) {
        VARIANT v = ZeroVariant();
        v.vt = VT_UNKNOWN;
        if (!returnNull) {
            // Without this AddRef, the release of the variant would take away a reference that
            // belongs to someone else, and the probe would be destroyed too early.
            self->AddRef();  // the result's reference, handed to the caller
            v.punkVal = self->unknown();
        }
        return c.ReturnVariant(v);
    });
    ComWrapper w("Probe", probe->unknown());
    void* p = probe->unknown();
    ClearLog();
    {
        auto parent = w.InvokeHelper<ComWrapper>("Parent", kDispatchPropertyGet);
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->name(), "Parent_clone");
        EXPECT_THAT(Log("arena"),
                    ::testing::Contains(
                        Fmt("📓 Variant of Parent released unknown object. (%p)->Release() = %d", p, 3)));
        EXPECT_EQ(probe->RefCount(), 3u);
    }
    EXPECT_EQ(probe->RefCount(), 2u);

    // A null VT_UNKNOWN gives an empty optional just like a null VT_DISPATCH. Only the logged text
    // differs: it shows RAW here, because PTR is printed for VT_DISPATCH.
    returnNull = true;
    ClearLog();
    EXPECT_FALSE(w.InvokeHelper<ComWrapper>("Parent", kDispatchPropertyGet).has_value());
    EXPECT_THAT(Log("application"),
                ElementsAre("Call to Probe.Parent returned null pointer for <VT: UNKNOWN(13), RAW: 0>."));
}

TEST_F(ComWrapperTest, TypedGetters) {
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());
    EXPECT_EQ(w.GetLong("Count"), 7);
    EXPECT_EQ(w.GetFloat("Ratio"), 0.5f);
    EXPECT_EQ(w.GetString("Title"), "Q&A – live");
    EXPECT_EQ(w.GetOptionalString("Title"), "Q&A – live");
    EXPECT_EQ(w.GetOptionalLong("Count"), 7);
    EXPECT_TRUE(w.GetBool("Visible"));

    ClearLog();
    // The optional getters answer a value of another type with nullopt, and leave the application
    // log empty, where the plain getters throw.
    EXPECT_EQ(w.GetOptionalString("Count"), std::nullopt);
    EXPECT_EQ(w.GetOptionalLong("Title"), std::nullopt);  // the BSTR is freed: see the leak check
    EXPECT_THAT(Log("application"), IsEmpty());

    // For both types true means -1, the value of VARIANT_TRUE. A VT_I4 of 1 therefore reads as
    // false, unlike a C++ conversion to bool.
    const struct {
        VARTYPE vt;
        std::int32_t value;
        bool expected;
    } bools[] = {
        {VT_BOOL, -1, true}, {VT_I4, -1, true}, {VT_I4, 1, false}, {VT_BOOL, 0, false}, {VT_I4, 0, false}};
    for (const auto& c : bools) {
        VARIANT v = ZeroVariant();
        v.vt = c.vt;
        // The value is written through the union member that fits its type, because VARIANT_BOOL
        // has 16 bits and LONG has 32.
        if (c.vt == VT_BOOL) {
            v.boolVal = static_cast<VARIANT_BOOL>(c.value);
        } else {
            v.lVal = c.value;
        }
        probe->InjectFault("Visible", ppt::Fault::ReturnValue(v));
        EXPECT_EQ(w.GetBool("Visible"), c.expected) << "vt " << c.vt << " value " << c.value;
    }

    ClearLog();
    // GetBool first logs the property and the variant it received, then the general message. The
    // title has 10 UTF-16 units, hence BYTES: 20, although its dash takes three bytes in UTF-8.
    EXPECT_THROW(w.GetBool("Title"), std::runtime_error);
    EXPECT_THAT(
        Log("application"),
        ElementsAre(
            "Property Title value is not boolean. Variant is <VT: BSTR(8), BYTES: 20, VALUE: Q&A – live>",
            "Variant must be of type VT_BOOL or VT_I4 and hold BOOL value."));
    const struct {
        std::function<void()> read;
        const char* text;
    } preconditions[] = {
        {[&] { w.GetLong("Title"); }, "Variant must be of type VT_I4 and hold LONG value."},
        {[&] { w.GetFloat("Count"); }, "Variant must be of type VT_R4 and hold FLOAT value."},
        {[&] { w.GetString("Count"); }, "Variant must be of type VT_BSTR and hold BSTR value."},
    };
    for (const auto& c : preconditions) {
        try {
            c.read();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(ComWrapperTest, DebugDumpOfACall) {
    auto probe = MakeProbe();
    ComWrapper w("Probe", probe->unknown());
    ClearLog();
    Discard(w.Set("Left", 1.5f, 2));
    // The fake assigns the member ids, so the expected text asks it for the id of Left.
    const DISPID id = *probe->MemberId("Left");
    EXPECT_THAT(Log("com"), ElementsAre(Fmt("    Invoking Probe.Left on %p +%u with %d args...",
                                            static_cast<void*>(probe->dispatch()), id, 2),
                                        "      ...arg 0: <VT: R4(4), FLOAT: 1.5>",
                                        "      ...arg 1: <VT: I4(3), INT: 2>", "      ...named arg 0: -3"));

    // The dump is written at debug level, so a minimum of Info drops it while the call itself goes
    // on as before.
    platform::oslog::OsLog::SetMinimumType(platform::oslog::OsLogType::Info);
    ClearLog();
    Discard(w.Set("Left", 1.5f, 2));
    EXPECT_THAT(Log("com"), IsEmpty());
}

TEST(ComVariantText, Table) {
    // Sets the type and all eight bytes of the value, so that the RAW texts, which print the whole
    // 64 bits, do not depend on leftover memory.
    const auto variant = [](VARTYPE vt, std::int64_t raw) {
        ComVariant v;
        v.vt = vt;
        v.llVal = raw;
        return v;
    };
    ComVariant r4;
    r4.vt = VT_R4;
    r4.fltVal = 1.0f / 3.0f;
    ComVariant boolTrue;
    boolTrue.vt = VT_BOOL;
    boolTrue.boolVal = VARIANT_TRUE;
    ComVariant boolOther = boolTrue;
    // A VARIANT_BOOL that is neither 0 nor -1 is printed as its number, which keeps an odd value
    // visible in the log.
    boolOther.boolVal = 5;
    ComVariant i4 = variant(VT_I4, 0);
    i4.lVal = -7;
    ComVariant error = ComVariant::Error(DISP_E_EXCEPTION);
    ComVariant nullBstr = variant(VT_BSTR, 0);

    // Modifier flags are printed as a suffix to the base type, while the number in parentheses
    // keeps both: 8200 is VT_ARRAY (8192) plus 8, 16387 is VT_BYREF (16384) plus 3, and 4113 is
    // VT_VECTOR (4096) plus 17. Types without a name appear as their number in angle brackets. The
    // pointer 0x1234abc refers to no object, so the table relies on ComVariant not calling through
    // it when it is moved, printed or destroyed.
    const std::pair<ComVariant, const char*> cases[] = {
        {i4, "<VT: I4(3), INT: -7>"},
        {r4, "<VT: R4(4), FLOAT: 0.333333>"},
        {boolTrue, "<VT: BOOL(11), BOOL: TRUE>"},
        {variant(VT_BOOL, 0), "<VT: BOOL(11), BOOL: FALSE>"},
        {boolOther, "<VT: BOOL(11), BOOL: 5>"},
        {error, "<VT: ERROR(10), HR: 0x80020009>"},
        {variant(VT_DISPATCH, 0), "<VT: DISPATCH(9), PTR: 0x0>"},
        {variant(VT_DISPATCH, 0x1234abc), "<VT: DISPATCH(9), PTR: 0x1234abc>"},
        {nullBstr, "<VT: BSTR(8), BYTES: 0, VALUE: >"},
        {variant(VT_EMPTY, 0), "<VT: EMPTY(0), RAW: 0>"},
        {variant(VT_R8, 42), "<VT: R8(5), RAW: 42>"},
        {variant(VT_ARRAY | VT_BSTR, 0), "<VT: BSTR[](8200), RAW: 0>"},
        {variant(15, -1), "<VT: <15>(15), RAW: -1>"},
        {variant(VT_BYREF | VT_I4, 0), "<VT: I4&(16387), RAW: 0>"},
        {variant(VT_VECTOR | VT_UI1, 0), "<VT: UI1{}(4113), RAW: 0>"},
        {variant(36, 0), "<VT: RECORD(36), RAW: 0>"},
        {variant(73, 0), "<VT: VERSIONED_STREAM(73), RAW: 0>"},
        {variant(100, 0), "<VT: <100>(100), RAW: 0>"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(v.ToString(), text);
}

}  // namespace
}  // namespace tavit::native::testing
