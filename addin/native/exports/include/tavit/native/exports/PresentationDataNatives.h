// Natives over the add-in's state kept in a presentation's tags: the presentation's data (with or without
// its slides), presentation tags, initialising a deck, the current slide and a placeholder slide's content.
// Records are caller-allocated and zero-filled; texts are heap copies the caller frees with free().
#pragma once

#include <stdint.h>

#include "tavit/native/exports/NativeExports.h"

extern "C" {

struct HostSlideResult {
    char* id;
    char* type;
    char* metadata;
    char* title;
    char* pollUuid;
    char* pollQuestionUuid;
    char* keepPollActive;
    char* timeline;
};

struct HostPresentationResult {
    char* presentationId;
    char* eventUuid;
    char* eventSectionUuid;
    char* name;
    int64_t slidesCount;
    // One calloc'ed block of slidesCount records; the caller frees every text in it, then the block.
    HostSlideResult* slides;
    char* backgroundColor;
    bool supportedFileFormat;
};

struct PresentationTagArgs {
    const char* name;
    const char* value;  // read by the add native only
};

struct PresentationUpdateArgs {
    const char* eventUuid;
    const char* eventSectionUuid;
};

struct SlideContentResult {
    char* title;
    char* interactionType;
};

}  // extern "C"

TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetPresentationData_Native(uint64_t presentationId,
                                                                     bool includeSlides,
                                                                     HostPresentationResult* result);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetPresentationFromSlideShowWindow_Native(
    IUnknown* window, bool includeSlides, HostPresentationResult* result);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_AddPresentationTag_Native(uint64_t presentationId,
                                                                    const PresentationTagArgs* args);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_DeletePresentationTag_Native(uint64_t presentationId,
                                                                       const PresentationTagArgs* args);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetPresentationTag_Native(uint64_t presentationId,
                                                                    const PresentationTagArgs* args,
                                                                    char** value);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_UpdatePresentation_Native(uint64_t presentationId,
                                                                    const PresentationUpdateArgs* args);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetCurrentSlideId_Native(uint64_t presentationId,
                                                                   SlideSelectionResult* result);
// How many slides the presentation holds, read without reading any of them.
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetSlidesCount_Native(uint64_t presentationId, int64_t* count);
// The SlideID of every slide in the deck's order, read in one call: `*ids` becomes one malloc'ed block of
// `*count` values (null for none) that the caller frees. SlideIDs stay with their slide whatever moves, and
// are never given to another slide of the presentation.
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetSlideIds_Native(uint64_t presentationId, int32_t** ids,
                                                             int64_t* count);
// The slide whose SlideID is `slideId`, read as the presentation-data natives read each slide into `record`
// (zero-filled by the caller); E_SLIDE_NOT_FOUND when no slide has it.
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetPresentationSlideById_Native(uint64_t presentationId,
                                                                          int32_t slideId,
                                                                          HostSlideResult* record);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_GetSlideContent_Native(uint64_t presentationId, int32_t slideId,
                                                                 bool withoutControlCharacters,
                                                                 SlideContentResult* result);

namespace tavit::native {

class CPresentation;

// Fills `result` from the presentation; the two presentation-data natives call it. Fields written before a
// failure keep their values.
HRESULT SidebarBridge_GetTavitPresentationData_Native(const CPresentation& presentation, bool includeSlides,
                                                      HostPresentationResult* result);

// Release what the natives handed out in a record (every text, the slides block) and zero the record.
void FreeHostSlideResult(HostSlideResult* slide);
void FreeHostPresentationResult(HostPresentationResult* result);
void FreeSlideContentResult(SlideContentResult* result);

}  // namespace tavit::native
