/*
 * Sits between the callers of the exported slide natives and their real definitions, recording the
 * arguments and optionally answering in their place. The names follow the linker's --wrap
 * convention: a call to a wrapped symbol lands in its __wrap_ function, and __real_ reaches the
 * original definition. Each wrapper notes its name, stores a copy of its arguments, then returns
 * the scripted answer if there is one or else forwards the arguments unchanged. Because recording
 * comes first, calls scripted to fail are recorded too. Records and scripts share the one object
 * behind recordingNatives(), so they last from test to test until something resets them.
 */
#include "RecordingNatives.h"

#include <cstring>

#include "tavit/native/exports/PlaceholderSlideNatives.h"
#include "tavit/native/exports/PresentationDataNatives.h"

using tavit::addin::bridges::testing::RecordedMetadata;
using tavit::addin::bridges::testing::recordingNatives;
using tavit::addin::bridges::testing::Text;

namespace {

// Takes an owned copy, so a record stays valid after the caller's buffer is gone. Null gives a
// default Text, as the constructor must not be handed a null pointer.
Text copy(const char* text) {
    return text ? Text(text) : Text();
}

RecordedMetadata copy(const TavitSlideMetadata* metadata) {
    if (!metadata)
        return {};
    // Filled by position, so the order must match the fields of RecordedMetadata; two swapped
    // entries would still compile.
    return {copy(metadata->type), copy(metadata->pollUuid), copy(metadata->pollQuestionUuid),
            copy(metadata->keepPollActive), copy(metadata->timeline)};
}

// Events are kept only when a list has been provided. The wrappers call this first, so a native's
// name precedes anything the real native adds to the list.
void note(const char* native) {
    if (recordingNatives().events)
        recordingNatives().events->push_back(native);
}

// The scripted answer of an insert, or nothing to let the real native answer.
std::optional<HRESULT> scriptedInsert(char** slideId) {
    const auto& answer = recordingNatives().insertAnswer;
    if (!answer)
        return std::nullopt;
    // The id is handed out only with a success code: S_FALSE delivers it, a failing code leaves
    // *slideId untouched even if the script holds one. strdup allocates with malloc, so the
    // receiver owns the text and must release it with free.
    if (!FAILED(answer->hr) && answer->slideId)
        *slideId = strdup(answer->slideId->c_str());
    // The script is not used up; it answers later inserts of both layouts until it is changed.
    return answer->hr;
}

}  // namespace

extern "C" {

// These are bound by the linker. C linkage leaves parameter types out of the symbol name, so a
// signature that drifts from the native's header would still link and pass wrong arguments.
HRESULT __real_SidebarBridge_InsertPlaceholderSlideV1_Native(uint64_t, const PlaceholderSlideContentV1*,
                                                             const TavitSlideMetadata*,
                                                             const SlideInsertionPosition*, char**);
HRESULT __real_SidebarBridge_InsertPlaceholderSlideV2_Native(uint64_t, const PlaceholderSlideContentV2*,
                                                             const TavitSlideMetadata*,
                                                             const SlideInsertionPosition*, char**);
HRESULT __real_SidebarBridge_UpdatePlaceholderSlide_Native(uint64_t, int32_t, const TavitSlideMetadata*,
                                                           uint32_t, bool);
HRESULT __real_SidebarBridge_UpdatePlaceholderSlideContentV1_Native(uint64_t, int32_t,
                                                                    const PlaceholderSlideContentUpdateV1*);
HRESULT __real_SidebarBridge_UpdatePlaceholderSlideContentV2_Native(uint64_t, int32_t,
                                                                    const PlaceholderSlideContentUpdateV2*);
HRESULT __real_SidebarBridge_UpdatePresentation_Native(uint64_t, const PresentationUpdateArgs*);

HRESULT __wrap_SidebarBridge_InsertPlaceholderSlideV1_Native(uint64_t presentationId,
                                                             const PlaceholderSlideContentV1* content,
                                                             const TavitSlideMetadata* metadata,
                                                             const SlideInsertionPosition* position,
                                                             char** slideId) {
    note("SidebarBridge_InsertPlaceholderSlideV1_Native");
    // The reference holds only until insertions grows again, so the record is completed before the
    // real native runs.
    auto& call = recordingNatives().insertions.emplace_back();
    // Both layouts share one record type. This number tells which fields were filled; the others
    // keep their defaults.
    call.layout = 1;
    call.presentationId = presentationId;
    // A null content is still recorded, with its content fields left at their defaults.
    if (content) {
        call.title = copy(content->title);
        call.titleLength = content->titleLength;
        call.interactionType = copy(content->interactionType);
        call.interactionImagePath = copy(content->interactionImagePath);
        call.footerText = copy(content->footerText);
        call.hasTimeline = content->hasTimeline;
        call.timelineStepsCount = content->timelineStepsCount;
        call.logoImagePath = copy(content->logoImagePath);
        call.reminderText = copy(content->reminderText);
        call.mibboImagePath = copy(content->mibboImagePath);
    }
    call.metadata = copy(metadata);
    // A null position and a position with a null id give the same record.
    call.insertAfterSlideId = position ? copy(position->insertAfterSlideId) : Text();
    // A scripted answer ends the call here, so the deck is not touched by the real native.
    if (const auto scripted = scriptedInsert(slideId))
        return *scripted;
    return __real_SidebarBridge_InsertPlaceholderSlideV1_Native(presentationId, content, metadata, position,
                                                                slideId);
}

HRESULT __wrap_SidebarBridge_InsertPlaceholderSlideV2_Native(uint64_t presentationId,
                                                             const PlaceholderSlideContentV2* content,
                                                             const TavitSlideMetadata* metadata,
                                                             const SlideInsertionPosition* position,
                                                             char** slideId) {
    note("SidebarBridge_InsertPlaceholderSlideV2_Native");
    auto& call = recordingNatives().insertions.emplace_back();
    call.layout = 2;
    call.presentationId = presentationId;
    // This layout has no separate title, interaction type or footer text to copy; its JSON is kept
    // as the raw text that was passed.
    if (content) {
        call.interactionImagePath = copy(content->interactionImagePath);
        call.hasTimeline = content->hasTimeline;
        call.timelineStepsCount = content->timelineStepsCount;
        call.footerInfoIconPath = copy(content->footerInfoIconPath);
        call.logoImagePath = copy(content->logoImagePath);
        call.contentJson = copy(content->contentJson);
    }
    call.metadata = copy(metadata);
    call.insertAfterSlideId = position ? copy(position->insertAfterSlideId) : Text();
    if (const auto scripted = scriptedInsert(slideId))
        return *scripted;
    return __real_SidebarBridge_InsertPlaceholderSlideV2_Native(presentationId, content, metadata, position,
                                                                slideId);
}

HRESULT __wrap_SidebarBridge_UpdatePlaceholderSlide_Native(uint64_t presentationId, int32_t slideId,
                                                           const TavitSlideMetadata* metadata,
                                                           uint32_t timelineStepsCount,
                                                           bool rebuildTimeline) {
    note("SidebarBridge_UpdatePlaceholderSlide_Native");
    // The null check is stored separately because copy() turns null metadata into an empty record,
    // which would look like metadata whose texts are all null.
    recordingNatives().slideUpdates.push_back(
        {presentationId, slideId, metadata != nullptr, copy(metadata), timelineStepsCount, rebuildTimeline});
    // Presence decides, not the value: a scripted S_OK also skips the real native. The same answer
    // serves all the update wrappers, while inserts have their own script.
    if (const auto& answer = recordingNatives().updateAnswer)
        return *answer;
    return __real_SidebarBridge_UpdatePlaceholderSlide_Native(presentationId, slideId, metadata,
                                                              timelineStepsCount, rebuildTimeline);
}

HRESULT __wrap_SidebarBridge_UpdatePlaceholderSlideContentV1_Native(
    uint64_t presentationId, int32_t slideId, const PlaceholderSlideContentUpdateV1* update) {
    note("SidebarBridge_UpdatePlaceholderSlideContentV1_Native");
    auto& call = recordingNatives().contentUpdates.emplace_back();
    call.layout = 1;
    call.presentationId = presentationId;
    call.slideId = slideId;
    // A null update leaves a record with only the layout and the two ids.
    if (update) {
        call.title = copy(update->title);
        call.titleLength = update->titleLength;
        call.interactionType = copy(update->interactionType);
        call.interactionImagePath = copy(update->interactionImagePath);
    }
    if (const auto& answer = recordingNatives().updateAnswer)
        return *answer;
    return __real_SidebarBridge_UpdatePlaceholderSlideContentV1_Native(presentationId, slideId, update);
}

HRESULT __wrap_SidebarBridge_UpdatePlaceholderSlideContentV2_Native(
    uint64_t presentationId, int32_t slideId, const PlaceholderSlideContentUpdateV2* update) {
    note("SidebarBridge_UpdatePlaceholderSlideContentV2_Native");
    auto& call = recordingNatives().contentUpdates.emplace_back();
    call.layout = 2;
    call.presentationId = presentationId;
    call.slideId = slideId;
    if (update) {
        // The flags are stored as sent, next to the image path and JSON, so a test can see a flag
        // that disagrees with the data supplied.
        call.updateAll = update->updateAll;
        call.updateTitle = update->updateTitle;
        call.updateInteractionImage = update->updateInteractionImage;
        call.interactionImagePath = copy(update->interactionImagePath);
        call.contentJson = copy(update->contentJson);
    }
    if (const auto& answer = recordingNatives().updateAnswer)
        return *answer;
    return __real_SidebarBridge_UpdatePlaceholderSlideContentV2_Native(presentationId, slideId, update);
}

HRESULT __wrap_SidebarBridge_UpdatePresentation_Native(uint64_t presentationId,
                                                       const PresentationUpdateArgs* args) {
    note("SidebarBridge_UpdatePresentation_Native");
    // Null args and args with two null texts are recorded alike.
    recordingNatives().presentationUpdates.push_back({presentationId, args ? copy(args->eventUuid) : Text(),
                                                      args ? copy(args->eventSectionUuid) : Text()});
    if (const auto& answer = recordingNatives().updateAnswer)
        return *answer;
    return __real_SidebarBridge_UpdatePresentation_Native(presentationId, args);
}

}  // extern "C"

namespace tavit::addin::bridges::testing {

// The object is built on the first call and every caller gets the same one. Only its construction
// is guarded by the language; the lists are changed without a lock, so wrapped calls must not
// overlap on several threads.
RecordingNatives& recordingNatives() {
    static RecordingNatives natives;
    return natives;
}

}  // namespace tavit::addin::bridges::testing
