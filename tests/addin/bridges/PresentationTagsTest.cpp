/*
 * Drives presentation tags through the C++ bridge and the exported natives down to the deck's own
 * tag collection, and checks both the data and the failure reports. A call goes in through
 * NativeBridge; its effect is then read from the deck, the thrown error or the captured log.
 * Faults are planted on the deck's members before the call, so the HRESULT under test travels up
 * through the native. thrownBy turns an exception into a value, which lets the error and its log
 * record be checked together.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "BridgeFixture.h"
#include "tavit/addin/bridges/NativeBridgeErrors.h"

namespace tavit::addin::bridges::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr HRESULT kReadOnly = MakeHResult(0x80048240);

// Returns the bridge error the operation threw, or nullopt when it finished normally. Any other
// exception type passes through and fails the test.
std::optional<NativeBridgeErrors> thrownBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const NativeBridgeErrors& error) {
        return error;
    }
    return std::nullopt;
}

using PresentationTagsTest = BridgeDeckTest;

TEST_F(PresentationTagsTest, TagsAreWrittenReadAndDeletedThroughTheNatives) {
    NativeBridge::addPresentationTag(id, "TAVIT_EVENT_UUID", "évènement");
    // Reading the deck directly tells a failed write from a failed read; the accented letters show
    // that the text survives both directions.
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_UUID"), "évènement");
    EXPECT_EQ(NativeBridge::getPresentationTag(id, "TAVIT_EVENT_UUID"), "évènement");

    // An empty value is lent as an empty text (the native refuses a null one) and reads back as absent,
    // as a tag that was never set does.
    NativeBridge::addPresentationTag(id, "EMPTY", "");
    // The deck does hold an empty text, so the nullopt below is decided on the reading side.
    EXPECT_EQ(deck->tags().Get("EMPTY"), "");
    EXPECT_EQ(NativeBridge::getPresentationTag(id, "EMPTY"), std::nullopt);
    EXPECT_EQ(NativeBridge::getPresentationTag(id, "NEVER_SET"), std::nullopt);

    NativeBridge::deletePresentationTag(id, "TAVIT_EVENT_UUID");
    // Checked on the deck because getPresentationTag also answers nullopt for a tag that exists
    // with an empty value.
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_UUID"), std::nullopt);
    EXPECT_THAT(log_.records(), IsEmpty());
}

TEST_F(PresentationTagsTest, APositiveHresultIsSuccess) {
    // PowerPoint answers the writes with a success code other than S_OK, which the natives pass on.
    VARIANT positive{};
    // S_FALSE is 1: SUCCEEDED accepts it, while a comparison with S_OK (0) would take it for a
    // failure.
    positive.vt = VT_ERROR;
    positive.scode = S_FALSE;
    deck->tags().InjectFault("Add", ppt::Fault::ReturnValue(positive));
    deck->tags().InjectFault("Delete", ppt::Fault::ReturnValue(positive));
    const PresentationTagArgs args{"NAME", "value"};
    // The direct calls prove that S_FALSE leaves the natives. Without them the nullopt checks
    // below would also pass if a native turned it into S_OK.
    ASSERT_EQ(SidebarBridge_AddPresentationTag_Native(id, &args), S_FALSE);
    ASSERT_EQ(SidebarBridge_DeletePresentationTag_Native(id, &args), S_FALSE);

    EXPECT_EQ(thrownBy([&] { NativeBridge::addPresentationTag(id, "NAME", "value"); }), std::nullopt);
    EXPECT_EQ(thrownBy([&] { NativeBridge::deletePresentationTag(id, "NAME"); }), std::nullopt);
    EXPECT_THAT(log_.records(), IsEmpty());
}

TEST_F(PresentationTagsTest, AFailedCallIsLoggedOnceAndThrown) {
    // Not registered; only the low 32 bits of an id are printed.
    const std::uint64_t unregistered = 0x1234567800000042;
    const struct {
        std::function<void()> operation;
        const char* message;
        const char* function;
    } cases[] = {
        {[&] { NativeBridge::addPresentationTag(unregistered, "TAVIT_EVENT_UUID", "e"); },
         "Failed to add tag TAVIT_EVENT_UUID to presentation pres_0x00000042.",
         "addPresentationTag(toPresentation:tagName:tagValue:)"},
        {[&] { NativeBridge::deletePresentationTag(unregistered, "TAVIT_EVENT_UUID"); },
         "Failed to delete tag TAVIT_EVENT_UUID from presentation pres_0x00000042.",
         "deletePresentationTag(fromPresentation:tagName:)"},
        {[&] { NativeBridge::getPresentationTag(unregistered, "TAVIT_EVENT_UUID"); },
         "Failed to get tag TAVIT_EVENT_UUID from presentation pres_0x00000042.",
         "getPresentationTag(fromPresentation:tagName:)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Emptied for each case, so the count of one below covers this operation alone.
        log_.clear();
        const std::optional<NativeBridgeErrors> error = thrownBy(c.operation);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, NativeBridgeErrors::genericError(MakeHResult(0x80040204)));
        EXPECT_EQ(error->description(), "Native call failed with HRESULT=0x80040204");

        const std::vector<Record> records = log_.records();
        // An ASSERT, because records[0] must not be read from an empty list.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::error);
        EXPECT_EQ(records[0].message,
                  std::string(c.message) + " HRESULT=E_PRESENTATION_NOT_FOUND (0x80040204)");
        EXPECT_EQ(records[0].metadata,
                  (platform::log::Metadata{{"HResult", "E_PRESENTATION_NOT_FOUND (0x80040204)"}}));
        EXPECT_EQ(records[0].function, c.function);
        // The upper half of the unregistered id, 0x12345678, must not show up in the text.
        EXPECT_THAT(records[0].message, Not(HasSubstr("12345678")));
    }
}

TEST_F(PresentationTagsTest, AReadOnlyPresentationIsItsOwnError) {
    // Set on the deck itself, before the faults, so the last look at the tag shows that neither
    // refused call changed it.
    deck->tags().Set("TAVIT_EVENT_UUID", "kept");
    for (const char* member : {"Add", "Delete"})
        deck->tags().InjectFault(member, ppt::Fault::RaiseException(kReadOnly, u"Tags", u"read-only"));

    auto error = thrownBy([&] { NativeBridge::addPresentationTag(id, "TAVIT_EVENT_UUID", "new"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), NativeBridgeErrors::Case::readOnlyFile);
    EXPECT_EQ(error->description(), "The presentation is read-only.");
    error = thrownBy([&] { NativeBridge::deletePresentationTag(id, "TAVIT_EVENT_UUID"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, NativeBridgeErrors::readOnlyFile());
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_UUID"), "kept");

    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "Failed to add tag TAVIT_EVENT_UUID to presentation " +
                                      models::PresentationId{id}.description() +
                                      ". HRESULT=HR_UNKNOWN (0x80048240)");
    // Records follow call order: index 0 is the add, index 1 the delete.
    EXPECT_EQ(records[1].metadata, (platform::log::Metadata{{"HResult", "HR_UNKNOWN (0x80048240)"}}));

    // Every other code is a generic error carrying it.
    deck->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    // Here the deck yields no tag collection at all, so the read fails with a code other than
    // kReadOnly.
    error = thrownBy([&] { NativeBridge::getPresentationTag(id, "TAVIT_EVENT_UUID"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, NativeBridgeErrors::genericError(MakeHResult(0x8004020C)));
    EXPECT_EQ(error->hr(), MakeHResult(0x8004020C));
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
