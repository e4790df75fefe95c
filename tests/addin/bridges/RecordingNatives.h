// A recording layer between the bridge and the placeholder-slide natives of this test program (the link
// wraps them): each call's arguments are copied as they arrive, and the call goes on to the real native
// unless the test scripted the answer. Reset at the start of every test by RecordingNativesTest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavit/automation/Automation.h"

namespace tavit::addin::bridges::testing {

// A text of a record as it arrived; a null pointer is no value.
using Text = std::optional<std::string>;

struct RecordedMetadata {
    Text type, pollUuid, pollQuestionUuid, keepPollActive, timeline;
};

struct RecordedInsertion {
    int layout = 0;  // 1 or 2
    std::uint64_t presentationId = 0;
    Text title;                    // layout 1
    std::int32_t titleLength = 0;  // layout 1
    Text interactionType;          // layout 1
    Text interactionImagePath;
    Text footerText;  // layout 1
    bool hasTimeline = false;
    std::uint32_t timelineStepsCount = 0;
    Text logoImagePath;
    Text reminderText;        // layout 1
    Text mibboImagePath;      // layout 1
    Text footerInfoIconPath;  // layout 2
    Text contentJson;         // layout 2
    RecordedMetadata metadata;
    Text insertAfterSlideId;
};

struct RecordedSlideUpdate {
    std::uint64_t presentationId = 0;
    std::int32_t slideId = 0;
    bool hasRecord = false;
    RecordedMetadata metadata;
    std::uint32_t timelineStepsCount = 0;
    bool rebuildTimeline = false;
};

struct RecordedContentUpdate {
    int layout = 0;
    std::uint64_t presentationId = 0;
    std::int32_t slideId = 0;
    Text title;                    // layout 1
    std::int32_t titleLength = 0;  // layout 1
    Text interactionType;          // layout 1
    Text interactionImagePath;
    bool updateAll = false, updateTitle = false, updateInteractionImage = false;  // layout 2
    Text contentJson;                                                             // layout 2
};

struct RecordedPresentationUpdate {
    std::uint64_t presentationId = 0;
    Text eventUuid, eventSectionUuid;
};

struct ScriptedInsert {
    HRESULT hr = S_OK;
    Text slideId;  // handed out as a heap copy on a non-negative code; none leaves the slot null
};

struct RecordingNatives {
    std::vector<RecordedInsertion> insertions;
    std::vector<RecordedSlideUpdate> slideUpdates;
    std::vector<RecordedContentUpdate> contentUpdates;
    std::vector<RecordedPresentationUpdate> presentationUpdates;

    // Scripted answers, used in place of the real natives while set.
    std::optional<ScriptedInsert> insertAnswer;
    std::optional<HRESULT> updateAnswer;

    // Each call also appends the native's name here when set, to show its order against other events.
    std::vector<std::string>* events = nullptr;

    void reset() { *this = RecordingNatives{}; }
};

RecordingNatives& recordingNatives();

}  // namespace tavit::addin::bridges::testing
