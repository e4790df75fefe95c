#include "tavit/native/exports/DeckTextNatives.h"

#include <new>

#include "tavit/native/com/NativeGuard.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/objects/CPresentation.h"
#include "tavit/native/slides/PresentationAiModelData.h"

using namespace tavit::native;

HRESULT VeVezovBridge_GetPresentationAiModelData_Native(uint64_t presentationId, char** json) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!json)
            return E_INVALIDARG;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        // Compact, UTF-8 kept as it is; malformed UTF-8 throws and fails the call.
        const std::string text = PresentationAiModelDataText(*presentation);
        char* copy = text | wrap_string;
        if (!copy)
            throw std::bad_alloc();
        *json = copy;
        NATIVE_LOG_DEBUG(g_log_app, "Content of the presentation as json: %{public}s", text.c_str());
        return S_OK;
    });
}

HRESULT VeVezovBridge_GetSlideIndexFromSlideId_Native(uint64_t presentationId, const char** slideIdText,
                                                      int32_t* index) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (presentationId == 0 || !index || !slideIdText || !*slideIdText)
            return E_INVALIDARG;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const std::optional<std::int32_t> position = GetSlideIndexFromSlideId(*presentation, *slideIdText);
        if (!position)
            return E_SLIDE_NOT_FOUND;
        *index = *position;
        return S_OK;
    });
}
