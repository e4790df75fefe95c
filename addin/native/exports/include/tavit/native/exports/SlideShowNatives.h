// Slide-show natives: the facts of a starting and ending show, the position after each slide change,
// navigation and starting a show. Records are caller-allocated and zero-filled; texts are heap copies the
// caller frees with free().
#pragma once

#include <stdint.h>

#include "tavit/native/exports/NativeExports.h"

extern "C" {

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

}  // extern "C"

TAVIT_NATIVE_EXPORT HRESULT Bridge_OnSlideShowBeginNative(IUnknown* window, SlideShowBeginResult* result);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnSlideShowEndNative(IUnknown* presentation, SlideShowEndResult* result);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnSlideShowNextSlideNative(IUnknown* window,
                                                              SlideShowNextSlideResult* result);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnSlideShowOnNextNative();
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnSlideShowOnPreviousNative();
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_StartSlideShow_Native(bool fromCurrentSlide, int32_t screensCount);
TAVIT_NATIVE_EXPORT HRESULT WallBridge_SlideShowNext_Native(IUnknown* window);
TAVIT_NATIVE_EXPORT HRESULT WallBridge_SlideShowPrevious_Native(IUnknown* window);
TAVIT_NATIVE_EXPORT HRESULT WallBridge_SlideShowExit_Native(IUnknown* window);
TAVIT_NATIVE_EXPORT HRESULT WallBridge_SlideShowGotoSlide_Native(IUnknown* window, int32_t slideIndex);
TAVIT_NATIVE_EXPORT HRESULT WallBridge_GetCurrentSlideShowSlideId_Native(IUnknown* window,
                                                                         SlideShowPositionResult* result);
