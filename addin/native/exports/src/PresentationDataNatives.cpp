/*
 * Reads presentations and slides out of PowerPoint into plain result structs for the caller. An
 * exported call finds its presentation through g_documents, or from a slide show window, and
 * copies names, tags and titles into strings allocated for the result. ReadSlide fills one slide
 * record both for the full listing and for a single slide. The strings and blocks belong to the
 * caller afterwards, and the Free functions release them, including results that a failure left
 * half filled.
 */
#include "tavit/native/exports/PresentationDataNatives.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "tavit/native/com/NativeGuard.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/objects/CColorFormat.h"
#include "tavit/native/objects/CDocumentWindow.h"
#include "tavit/native/objects/CDocumentWindows.h"
#include "tavit/native/objects/CFillFormat.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CPresentation.h"
#include "tavit/native/objects/CShapeRange.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/objects/CSlideShowWindow.h"
#include "tavit/native/objects/CSlides.h"
#include "tavit/native/objects/CTags.h"
#include "tavit/native/objects/CView.h"
#include "tavit/native/slides/SlideTextReaders.h"

using namespace tavit::native;
using Tags = tavit::native::CPlaceholderSlideTags;

namespace {

// Reported as the type of a slide that carries no type tag.
constexpr const char* kStandardSlideType = "Standard";

// Takes the pointer by reference so that the struct's own field becomes null. Freeing the same
// struct twice is then harmless, since free does nothing with null.
void FreeText(char*& text) {
    std::free(text);
    text = nullptr;
}

// The slide master's solid background as "#RRGGBB"; absent without a master or a solid fill.
std::optional<std::string> SolidBackgroundColor(const CPresentation& presentation) {
    const std::optional<ComWrapper> master = presentation.SlideMaster();
    if (!master)
        return std::nullopt;
    // The fill type is checked before the colour is read, because a gradient or picture background
    // has no single colour to report.
    const CFillFormat fill = master->CallPropertyGetUnsafe<CShapeRange>("Background").Fill();
    if (fill.Type() != msoFillSolid)
        return std::nullopt;
    // An OLE colour keeps red in its lowest byte.
    const std::int32_t color = fill.ForeColor().RGB();
    // Red is written first although it sits lowest: 0x336699 holds red 0x99, green 0x66 and blue
    // 0x33, and becomes "#996633". The masks also drop whatever is in the top byte.
    std::string text =
        fmt::format("#{:02X}{:02X}{:02X}", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    NATIVE_LOG_DEBUG(g_log_native, "OLE color %d has hex value %{public}s", color, text.c_str());
    return text;
}

// Assigns each field without freeing what it held, so the record must come in zeroed or already
// freed. Keep it in step with FreeHostSlideResult: a text added here must be released there.
void ReadSlide(const CSlide& slide, HostSlideResult& record) {
    record.id = fmt::format("{}", slide.UnsafeSlideID()) | wrap_string;
    const CTags tags = slide.Tags();
    record.metadata = tags.Item(Tags::TAVIT_METADATA) | wrap_string;
    // The only tag with a fallback, so the type is filled in even for slides the add-in never
    // tagged. The other tags are handed on as optionals.
    record.type = tags.Item(Tags::TAVIT_SLIDE_TAG_TYPE).value_or(kStandardSlideType) | wrap_string;
    record.pollUuid = tags.Item(Tags::TAVIT_SLIDE_TAG_POLL_UUID) | wrap_string;
    record.pollQuestionUuid = tags.Item(Tags::TAVIT_SLIDE_TAG_POLL_QUESTION_UUID) | wrap_string;
    record.keepPollActive = tags.Item(Tags::TAVIT_SLIDE_TAG_KEEP_POLL_ACTIVE) | wrap_string;
    record.timeline = tags.Item(Tags::TAVIT_SLIDE_TAG_TIMELINE) | wrap_string;
    record.title = ReadTavitTitleFromSlide(slide) | wrap_string;
}

}  // namespace

namespace tavit::native {

// Common body of the two exported presentation reads. It does not check result for null and may
// throw, so it has to be called from inside GuardNative with a checked pointer.
HRESULT SidebarBridge_GetTavitPresentationData_Native(const CPresentation& presentation, bool includeSlides,
                                                      HostPresentationResult* result) {
    // Tested before anything is written, so this failure leaves the result untouched.
    const std::optional<CTags> tags = presentation.Tags();
    if (!tags)
        return E_PRESENTATION_TAGS_NOT_FOUND;

    const std::string name = presentation.Name().value_or(std::string());
    result->name = name | wrap_string;
    // Goes by the end of the name alone: "Deck.odp" gives false and "Deck.pptx" true. A
    // presentation without a name has an empty string here and counts as supported.
    result->supportedFileFormat = !name.ends_with(".odp");

    result->backgroundColor = SolidBackgroundColor(presentation) | wrap_string;

    NATIVE_LOG(g_log_native, OsLogType::Default, "Load TAVIT presentation tags");
    result->presentationId = tags->Item(Tags::TAVIT_PRESENTATION_ID) | wrap_string;
    result->eventUuid = tags->Item(Tags::TAVIT_EVENT_UUID) | wrap_string;
    result->eventSectionUuid = tags->Item(Tags::TAVIT_EVENT_SECTION_UUID) | wrap_string;
    // Returns without writing slides or slidesCount, so a caller that skips the slides should pass
    // in a zeroed struct before freeing it.
    if (!includeSlides)
        return S_OK;

    const CSlides slides = presentation.Slides();
    // A negative count would turn into a huge size in the cast for calloc, so it is treated as no
    // slides.
    const std::int32_t count = std::max(slides.Count(), 0);
    HostSlideResult* records = nullptr;
    if (count > 0) {
        // The zeroed block matters: records not reached because of a failure hold null texts,
        // which the Free functions accept.
        records = static_cast<HostSlideResult*>(
            std::calloc(static_cast<std::size_t>(count), sizeof(HostSlideResult)));
        // Thrown instead of returned, and caught by GuardNative around the exported caller. The
        // texts read so far are already in the result.
        if (!records)
            throw std::bad_alloc();
    }
    // Count and block are handed over together, so the caller can always free what a failure leaves.
    result->slides = records;
    result->slidesCount = count;

    for (std::int32_t i = 1; i <= count; ++i) {
        NATIVE_LOG_INFO(g_log_native, "Loading slide at index: %d", i - 1);
        // Slides count from 1 and records from 0. A slide that cannot be fetched keeps its zeroed
        // record, so positions still match: if slide 2 of 3 is missing, records[1] stays empty
        // while records[0] and records[2] are filled.
        const std::optional<CSlide> slide = slides.Item(i);
        if (!slide)
            continue;
        ReadSlide(*slide, records[i - 1]);
    }
    return S_OK;
}

// Frees the texts but not the record itself, which may be an element of the slides block or a
// struct owned by the caller.
void FreeHostSlideResult(HostSlideResult* slide) {
    if (!slide)
        return;
    FreeText(slide->id);
    FreeText(slide->type);
    FreeText(slide->metadata);
    FreeText(slide->title);
    FreeText(slide->pollUuid);
    FreeText(slide->pollQuestionUuid);
    FreeText(slide->keepPollActive);
    FreeText(slide->timeline);
}

// Copes with a partly filled result and leaves pointers null and the count 0, so a second call
// does nothing. The struct itself stays with the caller.
void FreeHostPresentationResult(HostPresentationResult* result) {
    if (!result)
        return;
    FreeText(result->presentationId);
    FreeText(result->eventUuid);
    FreeText(result->eventSectionUuid);
    FreeText(result->name);
    // The texts inside the records have to go before the block that holds their pointers.
    if (result->slides) {
        for (std::int64_t i = 0; i < result->slidesCount; ++i)
            FreeHostSlideResult(&result->slides[i]);
        std::free(result->slides);
        result->slides = nullptr;
    }
    result->slidesCount = 0;
    FreeText(result->backgroundColor);
}

void FreeSlideContentResult(SlideContentResult* result) {
    if (!result)
        return;
    FreeText(result->title);
    FreeText(result->interactionType);
}

}  // namespace tavit::native

// An unknown presentation gives E_NOT_FOUND here, while the other calls that look one up by id
// return E_PRESENTATION_NOT_FOUND.
HRESULT SidebarBridge_GetPresentationData_Native(uint64_t presentationId, bool includeSlides,
                                                 HostPresentationResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_GetPresentationData_Native");
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_NOT_FOUND;
        return SidebarBridge_GetTavitPresentationData_Native(*presentation, includeSlides, result);
    });
}

// Serves callers that hold a slide show window and no presentation id, so g_documents is not
// consulted.
HRESULT SidebarBridge_GetPresentationFromSlideShowWindow_Native(IUnknown* window, bool includeSlides,
                                                                HostPresentationResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_GetPresentationFromSlideShowWindow_Native");
        // A missing window is told apart from a missing result struct by its own code, E_POINTER.
        if (!window)
            return E_POINTER;
        const std::optional<CPresentation> presentation = CSlideShowWindow(window).Presentation();
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        return SidebarBridge_GetTavitPresentationData_Native(*presentation, includeSlides, result);
    });
}

HRESULT SidebarBridge_GetSlidesCount_Native(uint64_t presentationId, int64_t* count) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!count)
            return E_INVALIDARG;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        *count = std::max(presentation->Slides().Count(), 0);
        return S_OK;
    });
}

// Hands out all ids in slide order or none: the outputs are cleared first and set only after the
// last id has been read. An empty deck succeeds with a null block and count 0.
HRESULT SidebarBridge_GetSlideIds_Native(uint64_t presentationId, int32_t** ids, int64_t* count) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!ids || !count)
            return E_INVALIDARG;
        *ids = nullptr;
        *count = 0;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const CSlides slides = presentation->Slides();
        const std::int32_t total = std::max(slides.Count(), 0);
        if (total == 0)
            return S_OK;
        auto* block = static_cast<int32_t*>(std::calloc(static_cast<std::size_t>(total), sizeof(int32_t)));
        if (!block)
            return E_OUTOFMEMORY;
        for (std::int32_t index = 1; index <= total; ++index) {
            const std::optional<CSlide> slide = slides.Item(index);
            // A slide that cannot be fetched and a slide without an id both end up as an empty
            // optional, so one test below covers them.
            const std::optional<std::int32_t> slideId = slide ? slide->SlideID() : std::nullopt;
            // One unreadable id fails the whole call, since a gap would shift or falsify the list.
            // The block has not been handed over yet, so it is freed here.
            if (!slideId) {
                std::free(block);
                return E_SLIDE_NO_SLIDEID;
            }
            block[index - 1] = *slideId;
        }
        *ids = block;
        *count = total;
        return S_OK;
    });
}

// Looks up by slide id, which stays with a slide when it is moved, unlike its index.
HRESULT SidebarBridge_GetPresentationSlideById_Native(uint64_t presentationId, int32_t slideId,
                                                      HostSlideResult* record) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!record)
            return E_INVALIDARG;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const std::optional<CSlide> slide = presentation->Slides().FindBySlideID(slideId);
        if (!slide)
            return E_SLIDE_NOT_FOUND;
        // The index is logged counting from 0, as in the full listing.
        NATIVE_LOG_INFO(g_log_native, "Loading slide at index: %d", slide->SlideIndex() - 1);
        ReadSlide(*slide, *record);
        return S_OK;
    });
}

// The current slide is the one shown in the view of the presentation's first window, whichever
// window the user is working in. The result is written only after every lookup has succeeded.
HRESULT SidebarBridge_GetCurrentSlideId_Native(uint64_t presentationId, SlideSelectionResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const CDocumentWindows windows = presentation->Windows();
        const std::int32_t count = windows.Count();
        if (count >= 2)
            NATIVE_LOG(g_log_native, OsLogType::Default,
                       "Presentation has multiple windows (%d). Using first window.", count);
        const std::optional<CDocumentWindow> window = windows.Item(1);
        if (!window) {
            NATIVE_LOG_ERROR(g_log_native,
                             "Unable to load presentation window. Cannot get current slide id.");
            return E_FAIL;
        }
        const std::optional<CView> view = window->View();
        if (!view)
            return E_VIEW_NOT_FOUND;
        const std::optional<CSlide> slide = view->Slide();
        if (!slide)
            return E_SLIDE_NOT_FOUND;
        // Uses the checked accessor, so a slide without an id becomes an error code and not a
        // made-up id in the result.
        const std::optional<std::int32_t> slideId = slide->SlideID();
        if (!slideId)
            return E_SLIDE_NO_SLIDEID;
        result->slideId = *slideId;
        result->metadata = slide->Tags().Item(Tags::TAVIT_METADATA) | wrap_string;
        return S_OK;
    });
}

HRESULT SidebarBridge_GetSlideContent_Native(uint64_t presentationId, int32_t slideId,
                                             bool /*withoutControlCharacters*/, SlideContentResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const std::optional<CSlide> slide = presentation->Slides().FindBySlideID(slideId);
        // A slide that no longer exists is not an error here: the call succeeds and leaves the
        // result as it came in, so callers see missing content by passing a zeroed struct.
        if (!slide)
            return S_OK;
        const std::optional<std::string> title = ReadTavitTitleFromSlide(*slide);
        result->title = title | wrap_string;
        const std::optional<std::string> interactionType = ReadTavitInteractionTypeFromSlide(*slide);
        result->interactionType = interactionType | wrap_string;
        // Title and type may each be absent, so the log needs a replacement: a null pointer is not
        // a valid argument for %s.
        NATIVE_LOG_DEBUG(g_log_native, "Slide %d has interaction type %{public}s and title %{public}s",
                         slideId, interactionType ? interactionType->c_str() : "(null)",
                         title ? title->c_str() : "(null)");
        return S_OK;
    });
}
