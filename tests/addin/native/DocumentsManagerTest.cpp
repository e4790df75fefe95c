#include "tavit/native/exports/CDocumentsManager.h"

#include <gmock/gmock.h>

#include "NativeFixture.h"
#include "tavit/native/com/NativeResults.h"

namespace tavit::native::testing {
namespace {

using ::testing::ElementsAre;

// An id is the value of the IUnknown pointer, so tests can work out the expected id without asking
// the registry.
CPresentationId IdOf(ppt::Presentation* p) {
    return reinterpret_cast<CPresentationId>(p->unknown());
}

class DocumentsManagerTest : public NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
    }
    void TearDown() override {
        // Released before the base fixture is torn down, in the reverse order of SetUp.
        app.reset();
        NativeTest::TearDown();
    }
    ppt::Ref<ppt::Application> app;
};

TEST_F(DocumentsManagerTest, RegistersOncePerPointerWithOneReference) {
    auto deck = app->presentations().Add("/Users/p/Deck.pptx");
    {
        CDocumentsManager registry;
        // The count is 2 before this call and 3 after it. Adding the same pointer again reports
        // false, gives no new entry and takes no further reference.
        auto [id, inserted] = registry.AddPresentation(deck->unknown());
        EXPECT_TRUE(inserted);
        EXPECT_EQ(id, IdOf(deck.get()));
        EXPECT_EQ(deck->RefCount(), 3u);  // the model, the test, the registry
        auto again = registry.AddPresentation(deck->unknown());
        EXPECT_FALSE(again.second);
        EXPECT_EQ(deck->RefCount(), 3u);

        ASSERT_TRUE(registry.GetPresentation(id).has_value());
        // Another value that looks like a pointer but was not registered; the lookup finds
        // nothing.
        EXPECT_FALSE(registry.GetPresentation(id + 8).has_value());
        EXPECT_TRUE(registry.RemovePresentation(deck->unknown()));
        EXPECT_EQ(deck->RefCount(), 2u);
        EXPECT_FALSE(registry.GetPresentation(id).has_value());
    }
}

// Every interface pointer of one object has the one identity: registering, finding and removing go by it,
// without asking PowerPoint for a name.
TEST_F(DocumentsManagerTest, AnyInterfacePointerOfThePresentationNamesItsIdentity) {
    auto deck = app->presentations().Add("/Users/p/Deck.pptx");
    // A precondition of the test: if both interfaces had the same address, finding one by the
    // other would prove nothing.
    ASSERT_NE(static_cast<void*>(deck->dispatch()), static_cast<void*>(deck->unknown()));
    CDocumentsManager registry;
    const auto [id, inserted] = registry.AddPresentation(deck->dispatch());
    EXPECT_TRUE(inserted);
    EXPECT_EQ(id, IdOf(deck.get()));
    EXPECT_FALSE(registry.AddPresentation(deck->unknown()).second);
    EXPECT_EQ(deck->RefCount(), 3u);

    // A failing name and an emptied call log show together that the lookup settles on the identity
    // and makes no call to the presentation.
    deck->InjectFault("FullName", ppt::Fault::Fails(E_FAIL));
    deck->ClearCallLog();
    // The result is either an id or an HRESULT. Asking std::get for the one that is not there
    // throws, which fails the test.
    EXPECT_EQ(std::get<CPresentationId>(registry.GetPresentationId(deck->dispatch())), id);
    EXPECT_TRUE(deck->calls().empty());
    EXPECT_TRUE(registry.RemovePresentation(deck->dispatch()));
    EXPECT_EQ(deck->RefCount(), 2u);
    EXPECT_EQ(registry.size(), 0u);
}

TEST_F(DocumentsManagerTest, AnotherPointerToTheSameDocumentResolvesByFullName) {
    auto deck = app->presentations().Add("/Users/p/Deck.pptx");
    // Made on its own and not through the collection, so this is a second object with an identity
    // of its own and the same full name.
    auto sameDocument = ppt::Make<ppt::Presentation>(app.get(), "/Users/p/Deck.pptx");
    auto other = app->presentations().Add("/Users/p/Other.pptx");
    CDocumentsManager registry;
    registry.AddPresentation(deck->unknown());
    registry.AddPresentation(other->unknown());

    auto id = registry.GetPresentationId(sameDocument->unknown());
    ASSERT_TRUE(std::holds_alternative<CPresentationId>(id));
    EXPECT_EQ(std::get<CPresentationId>(id), IdOf(deck.get()));

    // Closing the other object must not let go of the registered one.
    EXPECT_FALSE(registry.RemovePresentation(sameDocument->unknown()));
    EXPECT_EQ(deck->RefCount(), 3u);
    EXPECT_EQ(registry.size(), 2u);
    registry.RemovePresentation(deck->unknown());

    // Neither its pointer nor its name is registered, so the lookup ends in an error code and the
    // removal in false.
    auto unknown = ppt::Make<ppt::Presentation>(app.get(), "/Users/p/Elsewhere.pptx");
    EXPECT_EQ(std::get<HRESULT>(registry.GetPresentationId(unknown->unknown())), DM_E_PRESENTATION_NOT_FOUND);
    EXPECT_FALSE(registry.RemovePresentation(unknown->unknown()));
    registry.RemovePresentation(other->unknown());
}

TEST_F(DocumentsManagerTest, PresentationsWithoutFullName) {
    auto nameless = ppt::Make<ppt::Presentation>(app.get(), "");
    // A name that can't be read has its own code, different from the one for a readable name that
    // matches nothing.
    nameless->InjectFault("FullName", ppt::Fault::Fails(E_FAIL));
    CDocumentsManager registry;
    EXPECT_EQ(std::get<HRESULT>(registry.GetPresentationId(nameless->unknown())),
              DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME);
    EXPECT_FALSE(registry.RemovePresentation(nameless->unknown()));

    // An empty registry lists nothing; an empty full name spoils the whole list.
    ASSERT_TRUE(registry.GetOpenPresentationFullNames().has_value());
    EXPECT_TRUE(registry.GetOpenPresentationFullNames()->empty());
    // Unlike the one above, this presentation answers with a name, but the name is empty.
    auto untitled = ppt::Make<ppt::Presentation>(app.get(), "");
    registry.AddPresentation(untitled->unknown());
    EXPECT_FALSE(registry.GetOpenPresentationFullNames().has_value());
    registry.RemovePresentation(untitled->unknown());
}

TEST_F(DocumentsManagerTest, EqualFullNamesResolveToTheLowestPointer) {
    auto a = ppt::Make<ppt::Presentation>(app.get(), "/same.pptx");
    auto b = ppt::Make<ppt::Presentation>(app.get(), "/same.pptx");
    auto asked = ppt::Make<ppt::Presentation>(app.get(), "/same.pptx");
    CDocumentsManager registry;
    registry.AddPresentation(a->unknown());
    registry.AddPresentation(b->unknown());
    // Addresses differ from run to run, so the expected winner is worked out here instead of being
    // tied to the order of registration.
    const CPresentationId lowest = std::min(IdOf(a.get()), IdOf(b.get()));
    EXPECT_EQ(std::get<CPresentationId>(registry.GetPresentationId(asked->unknown())), lowest);
    // A registered presentation is found as itself before any name is compared, the higher one too.
    ppt::Presentation* higher = IdOf(a.get()) < IdOf(b.get()) ? b.get() : a.get();
    EXPECT_EQ(std::get<CPresentationId>(registry.GetPresentationId(higher->dispatch())), IdOf(higher));
    // A presentation saved under a new name keeps its id, found by pointer or by its new name only.
    a->SetFullName("/renamed.pptx");
    EXPECT_EQ(std::get<CPresentationId>(registry.GetPresentationId(a->unknown())), IdOf(a.get()));
    auto byNewName = ppt::Make<ppt::Presentation>(app.get(), "/renamed.pptx");
    EXPECT_EQ(std::get<CPresentationId>(registry.GetPresentationId(byNewName->unknown())), IdOf(a.get()));
    registry.RemovePresentation(a->unknown());
    registry.RemovePresentation(b->unknown());
}

TEST_F(DocumentsManagerTest, FullNamesInPointerOrder) {
    std::vector<ppt::Ref<ppt::Presentation>> decks;
    CDocumentsManager registry;
    for (const char* name : {"/a.pptx", "/b.pptx", "/c.pptx"}) {
        decks.push_back(ppt::Make<ppt::Presentation>(app.get(), name));
        registry.AddPresentation(decks.back()->unknown());
    }
    std::vector<ppt::Presentation*> sorted;
    for (auto& d : decks)
        sorted.push_back(d.get());
    // Sorts by the identity pointer, which is the order the registry lists in, because the order
    // of registration need not agree with it.
    std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) {
        return reinterpret_cast<std::uintptr_t>(x->unknown()) <
               reinterpret_cast<std::uintptr_t>(y->unknown());
    });
    EXPECT_THAT(*registry.GetOpenPresentationFullNames(),
                ElementsAre(sorted[0]->fullName(), sorted[1]->fullName(), sorted[2]->fullName()));
    // Gives back the registry's references before the test's own references end.
    for (auto& d : decks)
        registry.RemovePresentation(d->unknown());
}

}  // namespace
}  // namespace tavit::native::testing
