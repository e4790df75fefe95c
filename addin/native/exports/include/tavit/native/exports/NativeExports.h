// The functions the library exports to its main code (C linkage). Records are allocated and zero-filled by
// the caller; a native writes the fields it has. Texts handed out are heap copies the caller frees with
// free(); an absent text is null.
#pragma once

#include <stdint.h>

#include "tavit/automation/Automation.h"

#define TAVIT_NATIVE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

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

}  // extern "C"

namespace tavit::native {
class CTestClass;
}

// Life cycle.
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnConnectionNative(IUnknown* application, HostInfoResult* info);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnDisconnectionNative();
TAVIT_NATIVE_EXPORT HRESULT Bridge_Ribbon_OnLoadNative(IUnknown* ribbon);

// Presentation events.
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnNewPresentationNative(IUnknown* presentation, uint64_t* presentationId);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnPresentationOpenNative(IUnknown* presentation, uint64_t* presentationId);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnPresentationCloseNative(IUnknown* presentation,
                                                             bool closeFinalSupported);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnPresentationCloseFinalNative(IUnknown* presentation,
                                                                  bool closeFinalSupported);
TAVIT_NATIVE_EXPORT HRESULT Bridge_Control_OnActionNative(IUnknown* presentation, uint64_t* presentationId);

// Selection, open presentations, pointers kept by the main code, slides.
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnSlideSelectionChangedNative(IUnknown* slideRange,
                                                                 SlideSelectionResult* result);
TAVIT_NATIVE_EXPORT HRESULT Bridge_GetOpenPresentationPathsNative(char** paths);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OpenPresentationByPathNative(const char* path);
TAVIT_NATIVE_EXPORT HRESULT Bridge_RetainPointer_Native(IUnknown* object);
TAVIT_NATIVE_EXPORT HRESULT Bridge_ReleasePointer_Native(IUnknown* object);
TAVIT_NATIVE_EXPORT HRESULT SidebarBridge_RemoveSlideById_Native(uint64_t presentationId, int32_t slideId);

// Test hooks.
TAVIT_NATIVE_EXPORT tavit::native::CTestClass* CoCreateInstance_Native();
TAVIT_NATIVE_EXPORT uint32_t CoMallocSpy_GetRefCount_Native(tavit::native::CTestClass* object);
