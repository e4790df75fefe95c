/*
 * Serves a deck's text and slide positions to C callers. Each native checks its arguments, finds
 * the presentation in g_documents, lets a helper do the reading and writes its result as the last
 * step, inside GuardNative so that an exception becomes a failed call. For reading in parts, the
 * texts from the single-slide native are passed back to the join native.
 */
#include "tavit/native/exports/DeckTextNatives.h"

#include <new>
#include <string_view>
#include <vector>

#include "tavit/native/com/NativeGuard.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/objects/CPresentation.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/objects/CSlides.h"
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
        // A null copy means that memory ran out; throwing lets the guard report it, and *json
        // stays as the caller left it.
        char* copy = text | wrap_string;
        if (!copy)
            throw std::bad_alloc();
        *json = copy;
        NATIVE_LOG_DEBUG(g_log_app, "Content of the presentation as json: %{public}s", text.c_str());
        return S_OK;
    });
}

HRESULT VeVezovBridge_GetSlideAiModelData_Native(uint64_t presentationId, int32_t slideId, char** json) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!json)
            return E_INVALIDARG;
        *json = nullptr;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const std::optional<CSlide> slide = presentation->Slides().FindBySlideID(slideId);
        if (!slide)
            return E_SLIDE_NOT_FOUND;
        const std::optional<std::string> text = SlideAiModelDataText(*slide);
        // S_OK with *json still null, as set above: the slide exists but has no text object, which
        // differs from E_SLIDE_NOT_FOUND.
        if (!text)
            return S_OK;
        char* copy = *text | wrap_string;
        if (!copy)
            throw std::bad_alloc();
        *json = copy;
        return S_OK;
    });
}

HRESULT VeVezovBridge_JoinPresentationAiModelData_Native(uint64_t presentationId, const char* const* slides,
                                                         int64_t count, char** json) {
    return GuardNative(__func__, [&]() -> HRESULT {
        // A null array is accepted with a count of 0. A negative count must stop here, because the
        // cast to std::size_t below would turn -1 into an enormous reservation.
        if (!json || count < 0 || (count > 0 && !slides))
            return E_INVALIDARG;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        // The views borrow the caller's strings, which must stay unchanged until the join has
        // returned.
        std::vector<std::string_view> objects;
        objects.reserve(static_cast<std::size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            // One null entry refuses the whole join, so the caller has to leave out slides for
            // which the single-slide native gave null.
            if (!slides[i])
                return E_INVALIDARG;
            objects.emplace_back(slides[i]);
        }
        const std::string text = PresentationAiModelDataOfSlides(*presentation, objects);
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
        // Both levels of slideIdText are checked because it points to a text pointer. An id of 0
        // is a bad argument here, not an unknown presentation.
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
