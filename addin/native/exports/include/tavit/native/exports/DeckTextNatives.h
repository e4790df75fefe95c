// Deck-text natives: the text of a whole presentation as one JSON document (a heap copy the caller frees
// with free()), and the 1-based position of a slide given the decimal text of its SlideID.
#pragma once

#include <stdint.h>

#include "tavit/native/exports/NativeExports.h"

TAVIT_NATIVE_EXPORT HRESULT VeVezovBridge_GetPresentationAiModelData_Native(uint64_t presentationId,
                                                                            char** json);
TAVIT_NATIVE_EXPORT HRESULT VeVezovBridge_GetSlideIndexFromSlideId_Native(uint64_t presentationId,
                                                                          const char** slideIdText,
                                                                          int32_t* index);
