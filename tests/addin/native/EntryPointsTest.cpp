#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "NativeFixture.h"
#include "tavit/native/com/CTestClass.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A log sink whose first line fails as it would when memory runs out; later lines go to `next`.
class FailingOnceSink : public platform::oslog::OsLogSink {
  public:
    // The flag is set before the throw, so only the first line fails and the following ones are
    // passed on.
    void Write(const platform::oslog::OsLogRecord& record) override {
        if (!failed_) {
            failed_ = true;
            throw std::bad_alloc();
        }
        next->Write(record);
    }
    // Must be set before a second line is written, since Write uses it without a check.
    std::shared_ptr<platform::oslog::OsLogSink> next;

  private:
    bool failed_ = false;
};

// A connected add-in over a stand-in PowerPoint with one open deck. Every test leaves the registry empty.
class EntryPointsTest : public NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        deck = app->presentations().Add("/Users/p/Deck.pptx");
        // Three slides, so that removing the middle one leaves a neighbour on either side.
        for (int i = 0; i < 3; ++i)
            deck->slides().Append();
        HostInfoResult info{};
        ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
        std::free(info.name);
        std::free(info.version);
        std::free(info.build);
        // Connecting talks to the application; clearing its call log lets a test claim afterwards
        // that a native made no call to it.
        app->ClearCallLog();
        ClearLog();
    }
    void TearDown() override {
        // An entry left behind in the global registry would leak into the next test. The check
        // runs before the disconnection, so it sees what the test itself left.
        EXPECT_EQ(g_documents.size(), 0u) << "the test left presentations registered";
        // Some tests have disconnected by themselves already, so this call also has to work a
        // second time.
        Bridge_OnDisconnectionNative();
        deck.reset();
        app.reset();
        NativeTest::TearDown();
    }

    // Registers through the open event and returns the id; a refused open fails the test and gives
    // 0.
    std::uint64_t Open(ppt::Presentation* p) {
        std::uint64_t id = 0;
        EXPECT_EQ(Bridge_OnPresentationOpenNative(p->unknown(), &id), S_OK);
        return id;
    }

    // A selection as PowerPoint hands it over: a SlideRange of `count` slides.
    ppt::Ref<ppt::DispatchObject> Selection(int count, std::optional<std::int32_t> slideId,
                                            ppt::Ref<ppt::Tags> tags = ppt::Make<ppt::Tags>()) {
        // Builds only the three properties added here. The getters capture their values, and the
        // tags are captured as a reference, so they live as long as the range does.
        auto range = ppt::Make<ppt::DispatchObject>("SlideRange");
        range->AddProperty("Count", [count](const ppt::Invocation& c) { return c.ReturnLong(count); });
        // Without a slide id the property answers with a text instead of a number, which the
        // native must treat as having no id.
        range->AddProperty("SlideID", [slideId](const ppt::Invocation& c) {
            return slideId ? c.ReturnLong(*slideId) : c.ReturnString(std::string("mixed"));
        });
        range->AddProperty("Tags", [tags](const ppt::Invocation& c) { return c.ReturnDispatch(tags.get()); });
        return range;
    }

    ppt::Ref<ppt::Application> app;
    ppt::Ref<ppt::Presentation> deck;
};

TEST_F(EntryPointsTest, OpenTwiceIsRefusedAndLeavesTheIdUntouched) {
    std::uint64_t id = 0;
    // The events for a new and for an opened presentation feed the same registry, so the open that
    // follows is a repeat.
    ASSERT_EQ(Bridge_OnNewPresentationNative(deck->unknown(), &id), S_OK);
    EXPECT_EQ(id, reinterpret_cast<std::uint64_t>(deck->unknown()));
    std::uint64_t second = 42;
    EXPECT_EQ(Bridge_OnPresentationOpenNative(deck->unknown(), &second),
              DM_E_PRESENTATION_ALREADY_REGISTERED);
    // The refused call has not overwritten the marker.
    EXPECT_EQ(second, 42u);
    // The collection, the test and the registry hold one reference each; the refused open has
    // added none.
    EXPECT_EQ(deck->RefCount(), 3u);
    // The refused open is logged too, with the existing id and inserted: false, and there are no
    // further lines.
    EXPECT_THAT(Log("native_code"), ElementsAre(Fmt("Presentation_OnNew:: ptr %p => %llu, inserted: true",
                                                    deck->unknown(), static_cast<unsigned long long>(id)),
                                                Fmt("Presentation_OnOpen:: ptr %p => %llu, inserted: false",
                                                    deck->unknown(), static_cast<unsigned long long>(id))));
    EXPECT_EQ(Bridge_OnPresentationOpenNative(deck->unknown(), nullptr), E_INVALIDARG);
    // A missing presentation is E_POINTER, while a missing output is E_INVALIDARG.
    EXPECT_EQ(Bridge_OnPresentationOpenNative(nullptr, &second), E_POINTER);
    EXPECT_EQ(Bridge_OnPresentationCloseNative(deck->unknown(), false), S_OK);
}

TEST_F(EntryPointsTest, CloseAndFinalCloseFollowTheBuildFlag) {
    Open(deck.get());
    // Newer builds: the close event leaves the presentation registered until the final close.
    EXPECT_EQ(Bridge_OnPresentationCloseNative(deck->unknown(), true), S_OK);
    EXPECT_EQ(g_documents.size(), 1u);
    EXPECT_EQ(Bridge_OnPresentationCloseFinalNative(deck->unknown(), true), S_OK);
    EXPECT_EQ(g_documents.size(), 0u);
    EXPECT_THAT(Log("native_code"),
                Contains(Fmt("Presentation_OnCloseFinal:: ptr %p => removed presentation from manager",
                             deck->unknown())));

    // Older builds: the final close does nothing, the close removes.
    Open(deck.get());
    EXPECT_EQ(Bridge_OnPresentationCloseFinalNative(deck->unknown(), false), S_OK);
    EXPECT_EQ(g_documents.size(), 1u);
    EXPECT_EQ(Bridge_OnPresentationCloseNative(deck->unknown(), false), S_OK);
    EXPECT_EQ(g_documents.size(), 0u);

    // A presentation never registered, whose name matches none.
    ClearLog();
    // The close fails and writes a single line, although the same deck was registered and removed
    // earlier in this test.
    EXPECT_EQ(Bridge_OnPresentationCloseNative(deck->unknown(), false), E_FAIL);
    EXPECT_THAT(Log("native_code"),
                ElementsAre(Fmt("Unable to remove presentation %p from document manager.", deck->unknown())));
}

TEST_F(EntryPointsTest, ControlActionResolvesTheId) {
    const auto id = Open(deck.get());
    // A different object for the same document: its pointer is not registered, so the id is found
    // through the full name.
    auto sameDocument = ppt::Make<ppt::Presentation>(app.get(), deck->fullName());
    std::uint64_t found = 0;
    EXPECT_EQ(Bridge_Control_OnActionNative(sameDocument->unknown(), &found), S_OK);
    EXPECT_EQ(found, id);
    auto stranger = ppt::Make<ppt::Presentation>(app.get(), "/x.pptx");
    found = 7;
    EXPECT_EQ(Bridge_Control_OnActionNative(stranger->unknown(), &found), DM_E_PRESENTATION_NOT_FOUND);
    // A failed lookup leaves the output as it was.
    EXPECT_EQ(found, 7u);
    EXPECT_EQ(Bridge_Control_OnActionNative(stranger->unknown(), nullptr), E_INVALIDARG);
    Bridge_OnPresentationCloseNative(deck->unknown(), false);
}

TEST_F(EntryPointsTest, SlideSelectionCodes) {
    const auto id = Open(deck.get());
    auto tags = ppt::Make<ppt::Tags>();
    // The tag's value is handed on unchanged as the metadata text.
    tags->Set("TAVIT_METADATA", "eyJUaW1lc3RhbXAiOjF9");

    SlideSelectionResult one{};
    auto single = Selection(1, 257, tags);
    ASSERT_EQ(Bridge_OnSlideSelectionChangedNative(single->unknown(), &one), S_OK);
    EXPECT_EQ(one.presentationId, id);
    EXPECT_EQ(one.slideId, 257);
    EXPECT_STREQ(one.metadata, "eyJUaW1lc3RhbXAiOjF9");
    // The metadata string belongs to the caller after a successful call.
    std::free(one.metadata);
    // The logged pointer is the dispatch interface of the active deck, not the IUnknown pointer
    // that serves as the id.
    EXPECT_THAT(Log("native_code"), Contains(Fmt("Presentation_OnSlideSelectionChanged:: ptr %p => %llu",
                                                 deck->dispatch(), static_cast<unsigned long long>(id))));

    // The 99 shows which outputs each code writes: with no slide selected the slide id becomes 0,
    // while with two slides it stays 99 although the presentation id is written.
    SlideSelectionResult none{0, 99, nullptr};
    auto empty = Selection(0, std::nullopt);
    EXPECT_EQ(Bridge_OnSlideSelectionChangedNative(empty->unknown(), &none), E_NOT_FOUND);
    EXPECT_EQ(none.slideId, 0);
    EXPECT_EQ(none.metadata, nullptr);

    SlideSelectionResult two{0, 99, nullptr};
    auto pair = Selection(2, std::nullopt);
    EXPECT_EQ(Bridge_OnSlideSelectionChangedNative(pair->unknown(), &two), E_MULTIPLE_SLIDES_SELECTED);
    EXPECT_EQ(two.presentationId, id);
    EXPECT_EQ(two.slideId, 99);

    SlideSelectionResult mixed{};
    // One slide is selected, but its id is not a number, so the result is the same as for a
    // missing selection and not a conversion error.
    auto noId = Selection(1, std::nullopt);
    EXPECT_EQ(Bridge_OnSlideSelectionChangedNative(noId->unknown(), &mixed), E_NO_SLIDE_SELECTED);
    EXPECT_EQ(Bridge_OnSlideSelectionChangedNative(noId->unknown(), nullptr), E_INVALIDARG);
    Bridge_OnPresentationCloseNative(deck->unknown(), false);
}

// Two open decks may share a full name (a copy opened from another folder and saved over, two untitled
// decks): the active one is found as itself, and closing one never lets go of the other.
TEST_F(EntryPointsTest, DecksWithEqualFullNamesAreToldApartByIdentity) {
    auto twin = app->presentations().Add(deck->fullName());
    const std::uint64_t deckId = Open(deck.get());
    const std::uint64_t twinId = Open(twin.get());
    // Going by name would give both decks the same id, so making each one active in turn shows
    // that identity decides.
    for (ppt::Presentation* active : {deck.get(), twin.get()}) {
        app->SetActivePresentation(active);
        SlideSelectionResult result{};
        auto single = Selection(1, 256);
        ASSERT_EQ(Bridge_OnSlideSelectionChangedNative(single->unknown(), &result), S_OK);
        EXPECT_EQ(result.presentationId, active == deck.get() ? deckId : twinId);
        std::free(result.metadata);
    }

    ASSERT_EQ(Bridge_OnPresentationCloseNative(twin->unknown(), false), S_OK);
    ClearLog();
    // The twin is no longer registered, but its name still matches the other deck. The close has
    // to fail rather than remove that deck.
    EXPECT_EQ(Bridge_OnPresentationCloseNative(twin->unknown(), false), E_FAIL) << "closed twice";
    EXPECT_THAT(Log("native_code"),
                ElementsAre(Fmt("Unable to remove presentation %p from document manager.", twin->unknown())));
    EXPECT_EQ(g_documents.size(), 1u);
    EXPECT_EQ(deck->RefCount(), 3u) << "the other deck keeps its registration and reference";
    std::uint64_t found = 0;
    EXPECT_EQ(Bridge_Control_OnActionNative(deck->unknown(), &found), S_OK);
    EXPECT_EQ(found, deckId);
    Bridge_OnPresentationCloseNative(deck->unknown(), false);
    app->presentations().Remove(twin.get());
}

TEST_F(EntryPointsTest, NoActivePresentationIsAFailureNotACrash) {
    app->presentations().Remove(deck.get());  // nothing open: ActivePresentation raises in PowerPoint
    SlideSelectionResult result{};
    auto single = Selection(1, 256);
    const HRESULT hr = Bridge_OnSlideSelectionChangedNative(single->unknown(), &result);
    // Only failure is required; the exact code of the raised error is left open.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_THAT(Log("native_code"), Contains(HasSubstr("Bridge_OnSlideSelectionChangedNative failed")));

    Bridge_OnDisconnectionNative();
    // After the disconnection there is no application to ask, which has its own code.
    EXPECT_EQ(Bridge_OnSlideSelectionChangedNative(single->unknown(), &result), E_POINTER);
}

TEST_F(EntryPointsTest, OpenPresentationPaths) {
    // A pointer that is neither null nor valid proves that the native writes the output. With
    // nothing registered the result is an allocated empty string, which still has to be freed.
    char* paths = reinterpret_cast<char*>(0x1);
    ASSERT_EQ(Bridge_GetOpenPresentationPathsNative(&paths), S_OK);
    ASSERT_NE(paths, nullptr);
    EXPECT_STREQ(paths, "");
    std::free(paths);

    std::vector<ppt::Ref<ppt::Presentation>> decks;
    // Only these three are opened. The fixture's deck is in PowerPoint's collection but not in the
    // registry, so it must be missing from the list.
    for (const char* name : {"/a.pptx", "/b.pptx", "/c.pptx"}) {
        decks.push_back(app->presentations().Add(name));
        Open(decks.back().get());
    }
    ASSERT_EQ(Bridge_GetOpenPresentationPathsNative(&paths), S_OK);
    const std::string joined = paths;
    std::free(paths);
    // In ascending pointer order, one line feed between two names, none at the end.
    std::vector<ppt::Presentation*> byPointer;
    for (auto& d : decks)
        byPointer.push_back(d.get());
    std::sort(byPointer.begin(), byPointer.end(), [](auto* x, auto* y) {
        return reinterpret_cast<std::uintptr_t>(x->unknown()) <
               reinterpret_cast<std::uintptr_t>(y->unknown());
    });
    EXPECT_EQ(joined,
              byPointer[0]->fullName() + "\n" + byPointer[1]->fullName() + "\n" + byPointer[2]->fullName());
    EXPECT_EQ(Bridge_GetOpenPresentationPathsNative(nullptr), E_INVALIDARG);

    // A single empty name fails the whole call, and no partial list is returned. The output is set
    // to null, which replaces the pointer freed above.
    decks[1]->SetFullName("");
    ASSERT_EQ(Bridge_GetOpenPresentationPathsNative(&paths), E_FAIL);
    EXPECT_EQ(paths, nullptr);
    EXPECT_THAT(Log("application"), Contains("Failed to collect all open presentation paths."));
    for (auto& d : decks)
        Bridge_OnPresentationCloseNative(d->unknown(), false);
}

TEST_F(EntryPointsTest, OpenByPathRefusesEmptyPathsWithoutAskingPowerPoint) {
    EXPECT_EQ(Bridge_OpenPresentationByPathNative(nullptr), E_INVALIDARG);
    EXPECT_EQ(Bridge_OpenPresentationByPathNative(""), E_INVALIDARG);
    // Depends on the call log having been cleared in SetUp after the connection.
    EXPECT_TRUE(app->calls().empty());
    Bridge_OnDisconnectionNative();
    EXPECT_EQ(Bridge_OpenPresentationByPathNative("/a.pptx"), E_POINTER);
}

TEST_F(EntryPointsTest, OpenByPathOpensThroughPresentationsOpen) {
    app->RegisterFile("/Users/p/Saved.pptx");
    ASSERT_EQ(Bridge_OpenPresentationByPathNative("/Users/p/Saved.pptx"), S_OK);
    EXPECT_EQ(app->presentations().items().back()->fullName(), "/Users/p/Saved.pptx");
    EXPECT_THAT(Log("application"), Contains("Reopened presentation."));
    EXPECT_EQ(g_documents.size(), 0u) << "PowerPoint's open event registers it, not this native";
    const auto opens = app->presentations().CallsTo("Open");
    ASSERT_EQ(opens.size(), 1u);
    // The path is the only argument passed; the optional ones are left out.
    ASSERT_EQ(opens[0].args.size(), 1u);
    EXPECT_EQ(opens[0].args[0].text, u"/Users/p/Saved.pptx");

    EXPECT_EQ(Bridge_OpenPresentationByPathNative("/Users/p/Missing.pptx"), E_FAIL);
    EXPECT_THAT(Log("application"), Contains("Failed to reopen presentation."));
}

TEST_F(EntryPointsTest, RemoveSlideById) {
    const auto id = Open(deck.get());
    const std::int32_t second = deck->slides().items()[1]->slideId();
    // The presentation is looked up before the slide, so an unknown id gives its own code even
    // though the slide id exists.
    EXPECT_EQ(SidebarBridge_RemoveSlideById_Native(id + 8, second), E_PRESENTATION_NOT_FOUND);
    EXPECT_EQ(SidebarBridge_RemoveSlideById_Native(id, 9999), E_SLIDE_NOT_FOUND);
    ASSERT_EQ(SidebarBridge_RemoveSlideById_Native(id, second), S_OK);
    ASSERT_EQ(deck->slides().items().size(), 2u);
    // The third slide has moved up to this position, so the size alone would not show which slide
    // went.
    EXPECT_NE(deck->slides().items()[1]->slideId(), second);
    EXPECT_THAT(Log("native_code"),
                Contains(Fmt("SidebarBridge_RemoveSlideById_Native slide id: %d", second)));
    // PowerPoint refusing the delete gives its code.
    const std::int32_t first = deck->slides().items()[0]->slideId();
    deck->slides().items()[0]->InjectFault(
        "Delete", ppt::Fault::RaiseException(E_ACCESSDENIED, std::nullopt, u"The slide is locked."));
    // The code of the raised exception reaches the caller as it is and is not replaced by a
    // general E_FAIL.
    EXPECT_EQ(SidebarBridge_RemoveSlideById_Native(id, first), E_ACCESSDENIED);
    Bridge_OnPresentationCloseNative(deck->unknown(), false);
}

TEST_F(EntryPointsTest, RetainAndReleaseAndTheTestHooks) {
    // The count goes from 2 to 3 and back to 2, and each log line names the count after its call.
    EXPECT_EQ(Bridge_RetainPointer_Native(deck->unknown()), S_OK);
    EXPECT_EQ(deck->RefCount(), 3u);
    EXPECT_EQ(Bridge_ReleasePointer_Native(deck->unknown()), S_OK);
    EXPECT_EQ(deck->RefCount(), 2u);
    EXPECT_THAT(
        Log("native_code"),
        ElementsAre(Fmt("Bridge_RetainPointer retained object %p with ref count %d.", deck->unknown(), 3),
                    Fmt("Bridge_ReleasePointer released object %p with ref count %d.", deck->unknown(), 2)));
    EXPECT_EQ(Bridge_RetainPointer_Native(nullptr), E_POINTER);
    EXPECT_EQ(Bridge_ReleasePointer_Native(nullptr), E_POINTER);

    // A failure code would tell the caller that the reference did not change hands, so a log line that
    // cannot be written after the fact does not fail the call.
    struct Case {
        HRESULT (*native)(IUnknown*);
        ULONG countAfter;
    };
    // Retain has to come before release: the pair goes from 2 to 3 and back to 2, so the deck
    // keeps its references for the rest of the test.
    for (const Case c : {Case{Bridge_RetainPointer_Native, 3}, Case{Bridge_ReleasePointer_Native, 2}}) {
        // A new sink for each native, as one sink fails only on its first line.
        auto failing = std::make_shared<FailingOnceSink>();
        // SetSink returns the sink it replaces, which receives the later lines and is put back
        // after the call.
        failing->next = platform::oslog::OsLog::SetSink(failing);
        // Starts as a failure, so a native that throws can't pass for one that returned S_OK.
        HRESULT hr = E_FAIL;
        EXPECT_NO_THROW(hr = c.native(deck->unknown()));
        platform::oslog::OsLog::SetSink(failing->next);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(deck->RefCount(), c.countAfter);
    }

    ::testing::internal::CaptureStdout();
    // The capture has to start before this call, which prints the address of the new object. The
    // unique_ptr deletes the object at the end, independently of its reference count.
    std::unique_ptr<CTestClass> object(CoCreateInstance_Native());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, Fmt("Created CTestClass instance: %p\n", static_cast<void*>(object.get())));
    object->AddRef();
    object->AddRef();
    object->Release();
    // Two references added and one released leave 1, so the count of a new object starts at 0.
    EXPECT_EQ(CoMallocSpy_GetRefCount_Native(object.get()), 1u);
    void* unused = nullptr;
    // Even the basic interface is refused, so the object can be used only through its class
    // pointer.
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, &unused), E_NOTIMPL);
}

}  // namespace
}  // namespace tavit::native::testing
