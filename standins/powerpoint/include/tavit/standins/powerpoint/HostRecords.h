// The C records the add-in library's exports take and fill, as PowerPoint's side of the boundary declares
// them: the host links no part of the add-in and declares them itself. A test of the native layer holds
// them against the library's own declarations, field by field.
#pragma once

#include <stdint.h>

namespace tavit::standins::powerpoint::host {

struct HostInfoResult {
    char* name;
    char* version;
    char* build;
};

struct SlideSelectionResult {
    uint64_t presentationId;
    int32_t slideId;
    char* metadata;
};

struct TavitSlideMetadata {
    const char* type;
    const char* pollUuid;
    const char* pollQuestionUuid;
    const char* keepPollActive;
    const char* timeline;
};

struct PlaceholderSlideContentV1 {
    const char* title;
    int32_t titleLength;
    const char* interactionType;
    const char* interactionImagePath;
    const char* footerText;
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
    const char* title;
    int32_t titleLength;
    const char* interactionType;
    const char* interactionImagePath;
};

struct SlideInsertionPosition {
    const char* insertAfterSlideId;
};

struct SlideShowBeginResult {
    uint64_t presentationId;
    char* presentationFullName;
    char* windowCaption;
    float slideHeight;
    float slideWidth;
    bool isFullScreen;
};

struct SlideShowEndResult {
    uint64_t presentationId;
    char* presentationFullName;
};

struct SlideShowNextSlideResult {
    char* presentationFullName;
    int32_t currentShowPosition;
    int32_t slideId;
    int32_t slideIndex;
    int32_t lastSlideViewedIndex;
};

struct SlideShowPositionResult {
    int32_t currentShowPosition;
    int32_t slideId;
};

}  // namespace tavit::standins::powerpoint::host
