/*
 * Tests the exported functions that connect the add-in to PowerPoint and disconnect it again.
 * Connecting binds the host routines, reads three texts from the application and stores its
 * wrapper in g_application; disconnecting drops that wrapper and the ribbon. Natives that need the
 * routines must refuse to run until they are bound. The wrapper, the document registry and the
 * routine pointers are globals, so each test that connects also disconnects.
 */
#include <gmock/gmock.h>

#include <functional>

#include "NativeFixture.h"
#include "tavit/native/exports/DeckTextNatives.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/exports/PlaceholderSlideNatives.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/native/exports/SlideShowNatives.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Owns the texts that a successful connection stores in the result and releases them with free.
// The fields start as null, so a failed connection leaves nothing to free and free(nullptr) does
// nothing.
struct Info : HostInfoResult {
    Info() : HostInfoResult{nullptr, nullptr, nullptr} {}
    ~Info() {
        std::free(name);
        std::free(version);
        std::free(build);
    }
};

using ConnectionTest = NativeTest;

TEST_F(ConnectionTest, ConnectsReadsTheHostAndReleasesOnDisconnection) {
    auto app = ppt::Make<ppt::Application>("Microsoft PowerPoint", "16.0", "16.89.24091630");
    auto ribbon = ppt::Make<ppt::DispatchObject>("RibbonUI");
    Info info;
    ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
    EXPECT_STREQ(info.name, "Microsoft PowerPoint");
    EXPECT_STREQ(info.version, "16.0");
    EXPECT_STREQ(info.build, "16.89.24091630");
    EXPECT_THAT(Log("native_code"), ElementsAre("TavitAddin native code will initialize..."));
    EXPECT_THAT(Log("application"), Contains("Running in Microsoft PowerPoint version 16.0"));
    // One reference is the test's own and the other belongs to the wrapper in g_application.
    // Disconnecting has to bring the count back to 1.
    EXPECT_EQ(app->RefCount(), 2u);

    EXPECT_EQ(Bridge_Ribbon_OnLoadNative(nullptr), E_POINTER);
    ASSERT_EQ(Bridge_Ribbon_OnLoadNative(ribbon->unknown()), S_OK);
    EXPECT_TRUE(ribbon->calls().empty()) << "the ribbon is only held";
    EXPECT_EQ(ribbon->RefCount(), 2u);

    ASSERT_EQ(Bridge_OnDisconnectionNative(), S_OK);
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(app->RefCount(), 1u);
    EXPECT_EQ(ribbon->RefCount(), 1u);
}

TEST_F(ConnectionTest, BadArgumentsAreRefusedBeforeAnythingIsWrapped) {
    auto app = ppt::Make<ppt::Application>();
    Info info;
    // With a valid out pointer the missing application gives E_POINTER; a missing out pointer
    // gives E_INVALIDARG, whatever the application is.
    EXPECT_EQ(Bridge_OnConnectionNative(nullptr, &info), E_POINTER);
    EXPECT_EQ(Bridge_OnConnectionNative(app->unknown(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Bridge_OnConnectionNative(nullptr, nullptr), E_INVALIDARG)
        << "the out pointer is checked first";
    EXPECT_EQ(app->RefCount(), 1u);
    EXPECT_EQ(info.name, nullptr);
}

// A failed connection changes nothing: no reference is kept, and a connection made before stays.
TEST_F(ConnectionTest, AFailingHostCallBecomesAFailureCodeAndChangesNothing) {
    auto app = ppt::Make<ppt::Application>();
    // The failed read arrives as an error variant, the string getter throws because it is not a
    // BSTR, and the exported function turns that exception into E_FAIL, since none may cross its C
    // interface. The logged message is therefore about the type.
    app->InjectFault("Version", ppt::Fault::Fails(E_FAIL));
    Info info;
    EXPECT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), E_FAIL);
    EXPECT_STREQ(info.name, nullptr);  // nothing written: the texts are stored after all three are read
    EXPECT_THAT(
        Log("native_code"),
        Contains("Bridge_OnConnectionNative failed with an exception: Variant must be of type VT_BSTR and "
                 "hold BSTR value."));
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(app->RefCount(), 1u);

    auto connected = ppt::Make<ppt::Application>();
    Info first;
    ASSERT_EQ(Bridge_OnConnectionNative(connected->unknown(), &first), S_OK);
    // The new application is wrapped and read before the old one is replaced, so this failure
    // leaves g_application on the first object, still with its 2 references.
    EXPECT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), E_FAIL);
    ASSERT_NE(g_application, nullptr);
    EXPECT_EQ(g_application->dispatch(), connected->dispatch());
    EXPECT_EQ(connected->RefCount(), 2u);
    EXPECT_EQ(app->RefCount(), 1u);
    ASSERT_EQ(Bridge_OnDisconnectionNative(), S_OK);
}

// Until the connection binds the host routines, a native that would talk to PowerPoint neither calls it
// nor writes its out-parameters: it fails with one log line. Those that need no routine keep working.
TEST_F(ConnectionTest, NativesWaitForTheConnectionToBindTheHostRoutines) {
    auto app = ppt::Make<ppt::Application>();
    auto deck = app->presentations().Add("/Users/p/Deck.pptx");
    deck->slides().Append();
    auto ribbon = ppt::Make<ppt::DispatchObject>("RibbonUI");
    // The deck is registered while the routines are still bound. The natives below then get a
    // valid id, and their refusal can only come from the missing routines.
    const std::uint64_t id = g_documents.AddPresentation(deck->unknown()).first;
    // Puts the process into the state before any connection. The pointers are global, and the
    // successful connection at the end of the test binds them again.
    SysAllocStringStub = nullptr;
    SysAllocStringLenStub = nullptr;
    SysFreeStringStub = nullptr;
    SysStringByteLenStub = nullptr;
    SysStringLenStub = nullptr;
    VariantInitStub = nullptr;
    VariantClearStub = nullptr;

    // A marker that is compared but not dereferenced. Starting from null would not reveal a native
    // that resets its out-parameter to null before it refuses.
    char* const untouched = reinterpret_cast<char*>(0x1);
    char* text = untouched;
    const PresentationTagArgs tag{"TAVIT_EVENT_UUID", "event"};
    const PresentationUpdateArgs update{"event", "section"};
    HostPresentationResult data{};
    SlideSelectionResult selection{};
    const PlaceholderSlideContentV1 content{"T",   1, "poll",     "/no/image", nullptr,
                                            false, 0, "/no/logo", "R",         "/no/m"};
    const TavitSlideMetadata metadata{"poll", nullptr, nullptr, nullptr, nullptr};
    const SlideInsertionPosition position{""};
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } natives[] = {
        {"Bridge_Ribbon_OnLoadNative", [&] { return Bridge_Ribbon_OnLoadNative(ribbon->unknown()); }},
        {"Bridge_OnPresentationOpenNative",
         [&] {
             std::uint64_t other = 0;
             return Bridge_OnPresentationOpenNative(deck->unknown(), &other);
         }},
        {"Bridge_GetOpenPresentationPathsNative",
         [&] { return Bridge_GetOpenPresentationPathsNative(&text); }},
        {"Bridge_OnSlideSelectionChangedNative",
         [&] { return Bridge_OnSlideSelectionChangedNative(deck->unknown(), &selection); }},
        {"SidebarBridge_GetPresentationTag_Native",
         [&] { return SidebarBridge_GetPresentationTag_Native(id, &tag, &text); }},
        {"SidebarBridge_AddPresentationTag_Native",
         [&] { return SidebarBridge_AddPresentationTag_Native(id, &tag); }},
        {"SidebarBridge_UpdatePresentation_Native",
         [&] { return SidebarBridge_UpdatePresentation_Native(id, &update); }},
        {"SidebarBridge_GetPresentationData_Native",
         [&] { return SidebarBridge_GetPresentationData_Native(id, true, &data); }},
        {"SidebarBridge_InsertPlaceholderSlideV1_Native",
         [&] {
             return SidebarBridge_InsertPlaceholderSlideV1_Native(id, &content, &metadata, &position, &text);
         }},
        {"SidebarBridge_RemoveSlideById_Native",
         [&] { return SidebarBridge_RemoveSlideById_Native(id, 256); }},
        {"VeVezovBridge_GetPresentationAiModelData_Native",
         [&] { return VeVezovBridge_GetPresentationAiModelData_Native(id, &text); }},
        {"SidebarBridge_StartSlideShow_Native", [&] { return SidebarBridge_StartSlideShow_Native(true, 1); }},
    };
    for (const auto& native : natives) {
        SCOPED_TRACE(native.name);
        ClearLog();
        EXPECT_EQ(native.call(), E_UNEXPECTED);
        EXPECT_THAT(
            Log("native_code"),
            ElementsAre(std::string(native.name) + " called before the connection bound the host routines."));
        // The count covers the whole log, so a line written under another category would fail the
        // test as well.
        EXPECT_EQ(LogCount(), 1u);
    }
    EXPECT_EQ(text, untouched);
    EXPECT_EQ(data.name, nullptr);
    // The fakes record the calls they receive, so empty lists show that the refusal came before
    // any contact with the host. The single slide added above is still there, neither removed nor
    // joined by a placeholder.
    EXPECT_TRUE(app->calls().empty());
    EXPECT_TRUE(deck->calls().empty());
    EXPECT_TRUE(deck->tags().calls().empty());
    EXPECT_TRUE(deck->slides().calls().empty());
    EXPECT_EQ(deck->slides().items().size(), 1u);
    EXPECT_EQ(ribbon->RefCount(), 1u);

    // Counting references and dropping wrappers need no routine.
    EXPECT_EQ(Bridge_RetainPointer_Native(deck->unknown()), S_OK);
    EXPECT_EQ(Bridge_ReleasePointer_Native(deck->unknown()), S_OK);
    // Disconnecting succeeds even though nothing is connected here.
    EXPECT_EQ(Bridge_OnDisconnectionNative(), S_OK);

    Info info;
    ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
    // The id from before the disconnection still works, so the registry keeps its entries across
    // connections. That is why the deck is removed by hand at the end; otherwise the entry would
    // outlive this test.
    EXPECT_EQ(SidebarBridge_AddPresentationTag_Native(id, &tag), S_OK);
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_UUID"), "event");
    ASSERT_EQ(Bridge_OnDisconnectionNative(), S_OK);
    g_documents.RemovePresentation(deck->unknown());
}

}  // namespace
}  // namespace tavit::native::testing
