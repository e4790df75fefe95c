// The functions the library exports to its main code (C linkage). Texts handed out are heap copies the
// caller frees with free().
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

}  // extern "C"

TAVIT_NATIVE_EXPORT HRESULT Bridge_OnConnectionNative(IUnknown* application, HostInfoResult* info);
TAVIT_NATIVE_EXPORT HRESULT Bridge_OnDisconnectionNative();
TAVIT_NATIVE_EXPORT HRESULT Bridge_Ribbon_OnLoadNative(IUnknown* ribbon);
