// Deck-text natives: the text of a whole presentation as one JSON document (a heap copy the caller frees
// with free()), and the 1-based position of a slide given the decimal text of its SlideID.
#pragma once

#include <stdint.h>

#include "tavit/native/exports/NativeExports.h"

TAVIT_NATIVE_EXPORT HRESULT VeVezovBridge_GetPresentationAiModelData_Native(uint64_t presentationId,
                                                                            char** json);
// The same document read in parts, so that a long deck is read over several turns of the main thread: one
// slide's object by its SlideID (S_OK with a heap copy, or with null for a slide PowerPoint hands out no
// shapes for; E_SLIDE_NOT_FOUND when the deck has no such slide), and the document of the deck's title and
// `count` slide objects, in the order given (each as the slide's native wrote it).
TAVIT_NATIVE_EXPORT HRESULT VeVezovBridge_GetSlideAiModelData_Native(uint64_t presentationId, int32_t slideId,
                                                                     char** json);
TAVIT_NATIVE_EXPORT HRESULT VeVezovBridge_JoinPresentationAiModelData_Native(uint64_t presentationId,
                                                                             const char* const* slides,
                                                                             int64_t count, char** json);
TAVIT_NATIVE_EXPORT HRESULT VeVezovBridge_GetSlideIndexFromSlideId_Native(uint64_t presentationId,
                                                                          const char** slideIdText,
                                                                          int32_t* index);
