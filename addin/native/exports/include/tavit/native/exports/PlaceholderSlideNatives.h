// Placeholder-slide natives: inserting a placeholder slide of either layout, and updating the slide tags,
// animation steps or visible content of one. Texts going in are NUL-terminated UTF-8 borrowed for the
// call; the new slide's id comes out as a heap copy the caller frees with free(). Inputs PowerPoint could
// not take are refused before the deck is touched, and an insert that fails once its slide was added
// deletes that slide again; an element that cannot be drawn is logged and left out.
#pragma once

#include <stdint.h>

#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/slides/TavitSlideMetadata.h"

extern "C" {

struct PlaceholderSlideContentV1 {
    const char* title;
    int32_t titleLength;  // in characters as the main code counts them; sets the title's font size
    const char* interactionType;
    const char* interactionImagePath;
    const char* footerText;  // null: no footer
    bool hasTimeline;
    uint32_t timelineStepsCount;
    const char* logoImagePath;
    const char* reminderText;
    const char* mibboImagePath;
};

struct PlaceholderSlideContentV2 {
    const char* interactionImagePath;
    bool hasTimeline;
    uint32_t timelineStepsCount;
    const char* footerInfoIconPath;
    const char* logoImagePath;
    const char* contentJson;
};

struct PlaceholderSlideContentUpdateV1 {
    const char* title;  // null leaves the title
    int32_t titleLength;
    const char* interactionType;       // null leaves the interaction image
    const char* interactionImagePath;  // required with an interaction type
};

struct PlaceholderSlideContentUpdateV2 {
    bool updateAll;
    bool updateTitle;
    bool updateInteractionImage;
    const char* interactionImagePath;  // required when updateInteractionImage is true
    const char* contentJson;
};

struct SlideInsertionPosition {
    // The decimal SlideID of the slide to insert after; empty: after the current slide.
    const char* insertAfterSlideId;
};

}  // extern "C"

TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_InsertPlaceholderSlideV1_Native(
    uint64_t presentationId, const PlaceholderSlideContentV1* content, const TavitSlideMetadata* metadata,
    const SlideInsertionPosition* position, char** slideId);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_InsertPlaceholderSlideV2_Native(
    uint64_t presentationId, const PlaceholderSlideContentV2* content, const TavitSlideMetadata* metadata,
    const SlideInsertionPosition* position, char** slideId);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_UpdatePlaceholderSlide_Native(uint64_t presentationId,
                                                                        int32_t slideId,
                                                                        const TavitSlideMetadata* metadata,
                                                                        uint32_t timelineStepsCount,
                                                                        bool rebuildTimeline);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_UpdatePlaceholderSlideContentV1_Native(
    uint64_t presentationId, int32_t slideId, const PlaceholderSlideContentUpdateV1* update);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_UpdatePlaceholderSlideContentV2_Native(
    uint64_t presentationId, int32_t slideId, const PlaceholderSlideContentUpdateV2* update);
