// The stand-in host declares the library's C records on its own, as PowerPoint's side of the boundary does.
// Both declarations must agree field by field, or the host reads and writes past what the library means.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/PlaceholderSlideNatives.h"
#include "tavit/native/exports/SlideShowNatives.h"
#include "tavit/native/slides/TavitSlideMetadata.h"
#include "tavit/standins/powerpoint/HostRecords.h"

namespace tavit::native::testing {
namespace {

namespace host = tavit::standins::powerpoint::host;

// One row of the comparison, holding the host's numbers beside the library's for a whole record or
// for one field. The two macros below fill it by position, so a change to the order of these
// members has to be made in both macros too.
struct Layout {
    std::string what;
    std::size_t hostOffset, libraryOffset;
    std::size_t hostSize, librarySize;
    // Carries two meanings: for a field, that both declarations give it the very same type; for a
    // whole record, that both have the same alignment.
    bool sameType;
};

#define TAVIT_RECORD(Record)                                                                              \
    Layout {                                                                                              \
#Record, 0, 0, sizeof(host::Record), sizeof(::Record), alignof(host::Record) == alignof(::Record) \
    }
// Builds the row of one field. The name must exist in both declarations, so a field renamed on one
// side fails to compile rather than failing the test. is_same_v demands identical types, which
// equal sizes do not prove: a 4-byte float and a 4-byte integer would pass the size check and
// still be misread.
#define TAVIT_FIELD(Record, field)                                                     \
    Layout {                                                                           \
#Record "." #field, offsetof(host::Record, field), offsetof(::Record, field),  \
            sizeof(host::Record::field), sizeof(::Record::field),                      \
            std::is_same_v < decltype(host::Record::field), decltype(::Record::field)> \
    }

// The rows are written by hand, so a field new to both declarations is compared only once it has a
// row here. Until then a disagreement about it shows only if it shifts a listed field or changes
// the record's size or alignment.
TEST(HostRecordsTest, TheHostDeclaresEveryRecordAsTheLibraryDoes) {
    const Layout layouts[] = {
        TAVIT_RECORD(HostInfoResult),
        TAVIT_FIELD(HostInfoResult, name),
        TAVIT_FIELD(HostInfoResult, version),
        TAVIT_FIELD(HostInfoResult, build),
        TAVIT_RECORD(SlideSelectionResult),
        TAVIT_FIELD(SlideSelectionResult, presentationId),
        TAVIT_FIELD(SlideSelectionResult, slideId),
        TAVIT_FIELD(SlideSelectionResult, metadata),
        TAVIT_RECORD(TavitSlideMetadata),
        TAVIT_FIELD(TavitSlideMetadata, type),
        TAVIT_FIELD(TavitSlideMetadata, pollUuid),
        TAVIT_FIELD(TavitSlideMetadata, pollQuestionUuid),
        TAVIT_FIELD(TavitSlideMetadata, keepPollActive),
        TAVIT_FIELD(TavitSlideMetadata, timeline),
        TAVIT_RECORD(PlaceholderSlideContentV1),
        TAVIT_FIELD(PlaceholderSlideContentV1, title),
        TAVIT_FIELD(PlaceholderSlideContentV1, titleLength),
        TAVIT_FIELD(PlaceholderSlideContentV1, interactionType),
        TAVIT_FIELD(PlaceholderSlideContentV1, interactionImagePath),
        TAVIT_FIELD(PlaceholderSlideContentV1, footerText),
        TAVIT_FIELD(PlaceholderSlideContentV1, hasTimeline),
        TAVIT_FIELD(PlaceholderSlideContentV1, timelineStepsCount),
        TAVIT_FIELD(PlaceholderSlideContentV1, logoImagePath),
        TAVIT_FIELD(PlaceholderSlideContentV1, reminderText),
        TAVIT_FIELD(PlaceholderSlideContentV1, mibboImagePath),
        TAVIT_RECORD(PlaceholderSlideContentV2),
        TAVIT_FIELD(PlaceholderSlideContentV2, interactionImagePath),
        TAVIT_FIELD(PlaceholderSlideContentV2, hasTimeline),
        TAVIT_FIELD(PlaceholderSlideContentV2, timelineStepsCount),
        TAVIT_FIELD(PlaceholderSlideContentV2, footerInfoIconPath),
        TAVIT_FIELD(PlaceholderSlideContentV2, logoImagePath),
        TAVIT_FIELD(PlaceholderSlideContentV2, contentJson),
        TAVIT_RECORD(PlaceholderSlideContentUpdateV1),
        TAVIT_FIELD(PlaceholderSlideContentUpdateV1, title),
        TAVIT_FIELD(PlaceholderSlideContentUpdateV1, titleLength),
        TAVIT_FIELD(PlaceholderSlideContentUpdateV1, interactionType),
        TAVIT_FIELD(PlaceholderSlideContentUpdateV1, interactionImagePath),
        TAVIT_RECORD(SlideInsertionPosition),
        TAVIT_FIELD(SlideInsertionPosition, insertAfterSlideId),
        TAVIT_RECORD(SlideShowBeginResult),
        TAVIT_FIELD(SlideShowBeginResult, presentationId),
        TAVIT_FIELD(SlideShowBeginResult, presentationFullName),
        TAVIT_FIELD(SlideShowBeginResult, windowCaption),
        TAVIT_FIELD(SlideShowBeginResult, slideHeight),
        TAVIT_FIELD(SlideShowBeginResult, slideWidth),
        TAVIT_FIELD(SlideShowBeginResult, isFullScreen),
        TAVIT_RECORD(SlideShowEndResult),
        TAVIT_FIELD(SlideShowEndResult, presentationId),
        TAVIT_FIELD(SlideShowEndResult, presentationFullName),
        TAVIT_RECORD(SlideShowNextSlideResult),
        TAVIT_FIELD(SlideShowNextSlideResult, presentationFullName),
        TAVIT_FIELD(SlideShowNextSlideResult, currentShowPosition),
        TAVIT_FIELD(SlideShowNextSlideResult, slideId),
        TAVIT_FIELD(SlideShowNextSlideResult, slideIndex),
        TAVIT_FIELD(SlideShowNextSlideResult, lastSlideViewedIndex),
        TAVIT_RECORD(SlideShowPositionResult),
        TAVIT_FIELD(SlideShowPositionResult, currentShowPosition),
        TAVIT_FIELD(SlideShowPositionResult, slideId),
    };
    // The checks are EXPECT, not ASSERT, so one run reports every row that disagrees. The trace
    // adds the row's name, such as "HostInfoResult.build", without which a failure would show bare
    // numbers.
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        // A field inserted on one side typically shows as a run of offset failures in the fields
        // after it, so the first failing row points closest to the cause.
        EXPECT_EQ(layout.hostOffset, layout.libraryOffset);
        EXPECT_EQ(layout.hostSize, layout.librarySize);
        EXPECT_TRUE(layout.sameType) << "type (or, for a record, alignment) differs";
    }
}

}  // namespace
}  // namespace tavit::native::testing
