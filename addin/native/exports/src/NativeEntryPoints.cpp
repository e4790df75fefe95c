/*
 * Receives the add-in's life-cycle, presentation, selection and ribbon calls and applies them to
 * g_application, g_ribbon and g_documents. Bridge_OnConnectionNative has to succeed first, since
 * it fills g_application and records the main thread. The new and open events put presentations
 * into g_documents, and the ids they hand out are what later calls use to find them until a close
 * event takes them out. Work runs inside a guard that returns an HRESULT; the two test hooks at
 * the end have none.
 */
#include <cstdio>
#include <memory>

#include "tavit/native/com/CTestClass.h"
#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/MainThread.h"
#include "tavit/native/com/NativeGuard.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/objects/CSlideRange.h"
#include "tavit/native/objects/CSlides.h"
#include "tavit/native/objects/CTags.h"

using namespace tavit::native;

namespace {

// Shared by the new and open events, which differ only in the function name and log message passed
// in. The caller gets an id only from the call that really registered the presentation.
HRESULT RegisterPresentation(const char* function, LogFormat<void*, unsigned long long, int> message,
                             IUnknown* presentation, uint64_t* presentationId) {
    return GuardNative(function, [&]() -> HRESULT {
        if (!presentationId)
            return E_INVALIDARG;
        if (!presentation)
            return E_POINTER;
        const auto [id, inserted] = g_documents.AddPresentation(presentation);
        NATIVE_LOG_DEBUG(g_log_native, message, static_cast<void*>(presentation),
                         static_cast<unsigned long long>(id), static_cast<int>(inserted));
        // A second event for the same presentation is logged with inserted as 0 and leaves
        // *presentationId unwritten. The registry is unchanged, so the first registration still
        // holds.
        if (!inserted)
            return DM_E_PRESENTATION_ALREADY_REGISTERED;
        *presentationId = id;
        return S_OK;
    });
}

// Writes a log line about something that has already happened to PowerPoint's objects: the call succeeded
// whether or not the line can be written, so a failing log must not turn it into a failure code.
template <typename Write>
void LogAfterTheFact(Write write) noexcept {
    // Everything has to be caught, as an exception leaving a noexcept function ends the process.
    // The fallback writes to stderr because the log itself has just failed.
    try {
        write();
    } catch (...) {
        std::fputs("TavitAddin: a log line about a finished native call could not be written.\n", stderr);
    }
}

// Shared by the two close events. A presentation that was not registered, or was already removed,
// gives E_FAIL, so only one of the two events may do the removal.
HRESULT UnregisterPresentation(const char* function, LogFormat<void*> message, IUnknown* presentation) {
    return GuardNative(function, [&]() -> HRESULT {
        if (!presentation)
            return E_POINTER;
        if (g_documents.RemovePresentation(presentation)) {
            NATIVE_LOG_INFO(g_log_native, message, static_cast<void*>(presentation));
            return S_OK;
        }
        NATIVE_LOG_ERROR(g_log_native, "Unable to remove presentation %p from document manager.",
                         static_cast<void*>(presentation));
        return E_FAIL;
    });
}

}  // namespace

HRESULT Bridge_OnConnectionNative(IUnknown* application, HostInfoResult* info) {
    return GuardNativeWithoutHost(__func__, [&]() -> HRESULT {
        // The handles come first because the next line already logs through g_log_native.
        CreateNativeLogHandles();
        NATIVE_LOG_INFO(g_log_native, "TavitAddin native code will initialize...");
        if (const HRESULT hr = CoInitializeRuntime(); FAILED(hr))
            return hr;
        if (!info)
            return E_INVALIDARG;
        if (!application)
            return E_POINTER;
        // The wrapper becomes the process's, and the calling thread PowerPoint's main thread, only when the
        // connection has succeeded: a failed one leaves the globals as they were and holds no reference.
        auto connected = std::make_unique<CPowerPointApplication>(application);
        // All three texts are read before info is touched, so a read that throws leaves the record
        // as the caller made it.
        const std::string name = connected->Name();
        const std::string version = connected->Version();
        const std::string build = connected->Build();
        info->name = name | wrap_string;
        info->version = version | wrap_string;
        info->build = build | wrap_string;
        NATIVE_LOG_INFO(g_log_app, "Running in %{public}s version %{public}s", name.c_str(), version.c_str());
        // Assigning also destroys a wrapper still held from an earlier connection.
        g_application = std::move(connected);
        g_main_thread.Record();
        return S_OK;
    });
}

HRESULT Bridge_OnDisconnectionNative() {
    return GuardNativeWithoutHost(__func__, []() -> HRESULT {
        // Afterwards the natives here that need g_application return E_POINTER until the next
        // connection. Resetting an empty holder does nothing, so a repeated disconnection is
        // harmless.
        g_application.reset();
        g_ribbon.reset();
        return S_OK;
    });
}

HRESULT Bridge_Ribbon_OnLoadNative(IUnknown* ribbon) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!ribbon)
            return E_POINTER;
        NATIVE_LOG_DEBUG(g_log_native, "Ribbon user interface will initialize...");
        g_ribbon = std::make_unique<CRibbonUI>(ribbon);
        return S_OK;
    });
}

HRESULT Bridge_OnNewPresentationNative(IUnknown* presentation, uint64_t* presentationId) {
    return RegisterPresentation(__func__, "Presentation_OnNew:: ptr %p => %llu, inserted: %{bool}d",
                                presentation, presentationId);
}

HRESULT Bridge_OnPresentationOpenNative(IUnknown* presentation, uint64_t* presentationId) {
    return RegisterPresentation(__func__, "Presentation_OnOpen:: ptr %p => %llu, inserted: %{bool}d",
                                presentation, presentationId);
}

HRESULT Bridge_OnPresentationCloseNative(IUnknown* presentation, bool closeFinalSupported) {
    // Both close events must be given the same flag, so that exactly one of them unregisters. With
    // true, this one returns S_OK without looking at the pointer and the final close does the
    // work; with false, the roles are swapped.
    if (closeFinalSupported)
        return S_OK;  // this build unregisters on the final-close event
    return UnregisterPresentation(
        __func__, "Presentation_OnClose:: ptr %p => removed presentation from manager", presentation);
}

HRESULT Bridge_OnPresentationCloseFinalNative(IUnknown* presentation, bool closeFinalSupported) {
    if (!closeFinalSupported)
        return S_OK;  // this build unregisters on the close event
    return UnregisterPresentation(
        __func__, "Presentation_OnCloseFinal:: ptr %p => removed presentation from manager", presentation);
}

HRESULT Bridge_Control_OnActionNative(IUnknown* presentation, uint64_t* presentationId) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!presentationId)
            return E_INVALIDARG;
        if (!presentation)
            return E_POINTER;
        // This only looks up and never registers: an unknown presentation gives the registry's
        // failure code, and *presentationId stays unwritten.
        const auto id = g_documents.GetPresentationId(presentation);
        if (const HRESULT* failure = std::get_if<HRESULT>(&id))
            return *failure;
        *presentationId = std::get<CPresentationId>(id);
        return S_OK;
    });
}

HRESULT Bridge_OnSlideSelectionChangedNative(IUnknown* slideRange, SlideSelectionResult* result) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!result)
            return E_INVALIDARG;
        if (!slideRange)
            return E_POINTER;
        if (!g_application)
            return E_POINTER;
        const CPresentation active = g_application->ActivePresentationUnsafe();
        // The id comes from the active presentation, not from slideRange, and that presentation
        // must already be registered.
        const auto id = g_documents.GetPresentationId(active.dispatch());
        if (const HRESULT* failure = std::get_if<HRESULT>(&id))
            return *failure;
        const CPresentationId presentationId = std::get<CPresentationId>(id);
        NATIVE_LOG_INFO(g_log_native, "Presentation_OnSlideSelectionChanged:: ptr %p => %llu",
                        static_cast<void*>(active.dispatch()),
                        static_cast<unsigned long long>(presentationId));
        // Written before the selection is examined, so the caller learns the presentation even
        // when the call then fails for having no slide or several.
        result->presentationId = presentationId;

        const CSlideRange range(slideRange);
        const std::int32_t count = range.Count();
        // The count decides the outcome: 0 clears the slide fields and gives E_NOT_FOUND, 3 gives
        // E_MULTIPLE_SLIDES_SELECTED with those fields untouched, and only 1 goes on to read the
        // slide.
        if (count == 0) {
            result->slideId = 0;
            result->metadata = nullptr;
            return E_NOT_FOUND;
        }
        if (count != 1)
            return E_MULTIPLE_SLIDES_SELECTED;
        const std::optional<std::int32_t> slideId = range.SlideID();
        if (!slideId)
            return E_NO_SLIDE_SELECTED;
        // The tag is read before either field is written, so a read that throws cannot leave a
        // slide id without its metadata.
        const std::optional<std::string> metadata = range.Tags().Item(CPlaceholderSlideTags::TAVIT_METADATA);
        result->slideId = *slideId;
        result->metadata = metadata | wrap_string;
        return S_OK;
    });
}

HRESULT Bridge_GetOpenPresentationPathsNative(char** paths) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!paths)
            return E_INVALIDARG;
        *paths = nullptr;
        const auto names = g_documents.GetOpenPresentationFullNames();
        if (!names) {
            NATIVE_LOG_ERROR(g_log_app, "Failed to collect all open presentation paths.");
            return E_FAIL;
        }
        std::string joined;
        for (const auto& name : *names) {
            if (name.empty())
                continue;
            // The separator goes before every name except the first: "a" and "b" become "a", a
            // newline and "b", with none at the end.
            if (!joined.empty())
                joined.push_back('\n');
            joined += name;
        }
        *paths = joined | wrap_string;
        return S_OK;
    });
}

HRESULT Bridge_OpenPresentationByPathNative(const char* path) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!path)
            return E_INVALIDARG;
        if (!g_application)
            return E_POINTER;
        if (*path == '\0')
            return E_INVALIDARG;
        // Nothing is registered here; the presentation gets its id when
        // Bridge_OnPresentationOpenNative is called for it.
        if (g_application->OpenPresentation(path)) {
            NATIVE_LOG_INFO(g_log_app, "Reopened presentation.");
            return S_OK;
        }
        NATIVE_LOG_ERROR(g_log_app, "Failed to reopen presentation.");
        return E_FAIL;
    });
}

// Each successful call must be paired with one Bridge_ReleasePointer_Native, or the object is
// never freed.
HRESULT Bridge_RetainPointer_Native(IUnknown* object) {
    return GuardNativeWithoutHost(__func__, [&]() -> HRESULT {
        if (!object)
            return E_POINTER;
        // The reference is the last thing taken: a failure code must mean that nothing changed.
        const ULONG count = object->AddRef();
        LogAfterTheFact([&] {
            NATIVE_LOG_DEBUG(g_log_native, "Bridge_RetainPointer retained object %p with ref count %d.",
                             static_cast<void*>(object), static_cast<int>(count));
        });
        return S_OK;
    });
}

HRESULT Bridge_ReleasePointer_Native(IUnknown* object) {
    return GuardNativeWithoutHost(__func__, [&]() -> HRESULT {
        if (!object)
            return E_POINTER;
        // This may destroy the object, so the log line below uses only the pointer's value and the
        // count, never the object.
        const ULONG count = object->Release();
        LogAfterTheFact([&] {
            NATIVE_LOG_DEBUG(g_log_native, "Bridge_ReleasePointer released object %p with ref count %d.",
                             static_cast<void*>(object), static_cast<int>(count));
        });
        return S_OK;
    });
}

HRESULT SidebarBridge_RemoveSlideById_Native(uint64_t presentationId, int32_t slideId) {
    return GuardNative(__func__, [&]() -> HRESULT {
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_RemoveSlideById_Native slide id: %d", slideId);
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        // Searching by SlideID rather than position means that slides moved since the caller read
        // the id cannot lead to deleting the wrong one.
        const std::optional<CSlide> slide = presentation->Slides().FindBySlideID(slideId);
        if (!slide)
            return E_SLIDE_NOT_FOUND;
        return TakeResultCode(slide->Delete());
    });
}

CTestClass* CoCreateInstance_Native() {
    // With std::nothrow, a failed allocation gives null instead of an exception, which nothing
    // here would catch.
    auto* object = new (std::nothrow) CTestClass();  // a test hook: never deleted, by design of its callers
    std::printf("Created CTestClass instance: %p\n", static_cast<void*>(object));
    // Flushed at once because a redirected stdout would otherwise hold the line back in its
    // buffer.
    std::fflush(stdout);
    return object;
}

uint32_t CoMallocSpy_GetRefCount_Native(CTestClass* object) {
    // Null counts as 0, so the result of a failed creation can be passed in.
    return object ? object->refCount() : 0;
}
