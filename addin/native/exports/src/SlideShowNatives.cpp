/*
 * Reports slide show events and controls a show. The event functions read the COM object they are
 * given into a result struct, a new show is started through the shared g_application, and the
 * navigation functions go through NavigateShow, which gets the view from the show window.
 * Arguments are checked before any COM object is wrapped, and separate HRESULT codes tell which
 * lookup came back empty.
 */
#include "tavit/native/exports/SlideShowNatives.h"

#include "tavit/native/com/NativeGuard.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/objects/CCommandBars.h"
#include "tavit/native/objects/CDocumentWindow.h"
#include "tavit/native/objects/CPageSetup.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/objects/CSlideShowSettings.h"
#include "tavit/native/objects/CSlideShowWindow.h"
#include "tavit/native/objects/CView.h"

using namespace tavit::native;

namespace {

// Runs one navigation call on the view of a show window and turns its outcome into an HRESULT. The
// exported function passes its own __func__, because __func__ used in here would name this helper
// instead.
template <typename Navigate>
HRESULT NavigateShow(const char* function, IUnknown* window, Navigate navigate) {
    return GuardNative(function, [&]() -> HRESULT {
        if (!window)
            return E_POINTER;
        const std::optional<CView> view = CSlideShowWindow(window).View();
        if (!view)
            return E_SLIDESHOW_NO_VIEW;
        return TakeResultCode(navigate(*view));
    });
}

}  // namespace

HRESULT Bridge_OnSlideShowBeginNative(IUnknown* window, SlideShowBeginResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        if (!window)
            return E_POINTER;
        const CSlideShowWindow showWindow(window);
        const std::optional<CPresentation> presentation = showWindow.Presentation();
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        // The lookup yields either an id or an HRESULT, and a failure is passed on unchanged.
        // Nothing has been written to result up to this point.
        const auto id = g_documents.GetPresentationId(presentation->dispatch());
        if (const HRESULT* failure = std::get_if<HRESULT>(&id))
            return *failure;
        result->presentationId = std::get<CPresentationId>(id);
        // A missing active window is no error: windowCaption keeps the caller's value and the
        // other fields are still filled in.
        if (const std::optional<CDocumentWindow> active = presentation->Application().ActiveWindow())
            result->windowCaption = active->Caption() | wrap_string;
        result->presentationFullName = presentation->FullName() | wrap_string;
        result->isFullScreen = showWindow.IsFullScreen();
        const CPageSetup pageSetup = presentation->PageSetup();
        result->slideHeight = pageSetup.SlideHeight();
        result->slideWidth = pageSetup.SlideWidth();
        return S_OK;
    });
}

HRESULT Bridge_OnSlideShowEndNative(IUnknown* presentation, SlideShowEndResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        if (!presentation)
            return E_POINTER;
        // Unlike at the start of a show, a failed id lookup does not end the call. presentationId
        // then stays as the caller set it, and the full name is still delivered with S_OK.
        const auto id = g_documents.GetPresentationId(presentation);
        if (const CPresentationId* found = std::get_if<CPresentationId>(&id))
            result->presentationId = *found;
        result->presentationFullName = CPresentation(presentation).FullName() | wrap_string;
        return S_OK;
    });
}

HRESULT Bridge_OnSlideShowNextSlideNative(IUnknown* window, SlideShowNextSlideResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        if (!window)
            return E_POINTER;
        const CSlideShowWindow showWindow(window);
        // View, slide and presentation are all looked up before the first field is written, so
        // these three error codes leave result unchanged.
        const std::optional<CView> view = showWindow.View();
        if (!view)
            return E_VIEW_NOT_FOUND;
        const std::optional<CSlide> slide = view->Slide();
        if (!slide)
            return E_SLIDE_NOT_FOUND;
        const std::optional<CPresentation> presentation = showWindow.Presentation();
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        result->presentationFullName = presentation->FullName() | wrap_string;
        result->currentShowPosition = view->CurrentShowPosition();
        result->slideIndex = slide->SlideIndex();
        result->slideId = slide->UnsafeSlideID();
        // There may be no slide viewed before this one. PowerPoint counts slides from 1, so -1
        // cannot be mistaken for a real index.
        const std::optional<CSlide> last = view->LastSlideViewed();
        result->lastSlideViewedIndex = last ? last->SlideIndex() : -1;
        return S_OK;
    });
}

HRESULT Bridge_OnSlideShowOnNextNative() {
    return E_NOTIMPL;
}

HRESULT Bridge_OnSlideShowOnPreviousNative() {
    return E_NOTIMPL;
}

HRESULT SidebarBridge_StartSlideShow_Native(bool fromCurrentSlide, int32_t screensCount) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!g_application)
            return E_POINTER;
        const CPresentation presentation = g_application->ActivePresentationUnsafe();
        // With command bars present the call ends here and screensCount plays no part; the S_OK
        // does not prove that a show began. Without them the code goes on to the settings below.
        if (fromCurrentSlide) {
            if (const std::optional<CCommandBars> commandBars = g_application->CommandBars())
                return commandBars->ExecuteMso(CCommandBars::MsoSlideShowFromCurrent);
        }
        const CSlideShowSettings settings = presentation.SlideShowSettings();
        // Only a count of exactly 1 takes RunSlideShow. A count of 2 takes RunPresenter, and so
        // does 0. If no show object comes back, the caller gets E_FAIL.
        const std::optional<ComWrapper> show =
            screensCount == 1 ? settings.RunSlideShow() : settings.RunPresenter();
        return show ? S_OK : E_FAIL;
    });
}

HRESULT WallBridge_SlideShowNext_Native(IUnknown* window) {
    return NavigateShow(__func__, window, [](const CView& view) { return view.Next(); });
}

HRESULT WallBridge_SlideShowPrevious_Native(IUnknown* window) {
    return NavigateShow(__func__, window, [](const CView& view) { return view.Previous(); });
}

HRESULT WallBridge_SlideShowExit_Native(IUnknown* window) {
    return NavigateShow(__func__, window, [](const CView& view) { return view.Exit(); });
}

HRESULT WallBridge_SlideShowGotoSlide_Native(IUnknown* window, int32_t slideIndex) {
    return NavigateShow(__func__, window,
                        [slideIndex](const CView& view) { return view.GotoSlide(slideIndex); });
}

HRESULT WallBridge_GetCurrentSlideShowSlideId_Native(IUnknown* window, SlideShowPositionResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        if (!window)
            return E_POINTER;
        const std::optional<CView> view = CSlideShowWindow(window).View();
        if (!view)
            return E_SLIDESHOW_NO_VIEW;
        // The position is stored before the slide is looked up, so it is filled in even when the
        // call then returns E_SLIDESHOW_NO_SLIDE or E_SLIDESHOW_NO_SLIDEID. slideId is written
        // only on success.
        result->currentShowPosition = view->CurrentShowPosition();
        const std::optional<CSlide> slide = view->Slide();
        if (!slide)
            return E_SLIDESHOW_NO_SLIDE;
        const std::optional<std::int32_t> slideId = slide->SlideID();
        if (!slideId)
            return E_SLIDESHOW_NO_SLIDEID;
        result->slideId = *slideId;
        return S_OK;
    });
}
