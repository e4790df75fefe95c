// The ten entry points through which PowerPoint's add-in package reports the presentations' lives and their
// slide shows. Each calls its native counterpart synchronously with a zero-filled record, takes every text
// the record then holds (decoded leniently, freed once, whatever the result), and hands the rest to the
// controller, the presentation's sidebar or the show's player: new and opened presentations in a task on
// the main executor, everything else inside the call. No failure and no exception ever leaves them.
//
// The library's exported functions forward to one process-wide bridge; tests make their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tavit/addin/core/Addin.h"
#include "tavit/addin/core/RequiredFunction.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/log/Logger.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/SlideShowNatives.h"

namespace tavit::addin::bridges {

// The native counterparts the entry points call.
struct PresentationNatives {
    HRESULT (*onNewPresentation)(IUnknown*, uint64_t*) = &Bridge_OnNewPresentationNative;
    HRESULT (*onPresentationOpen)(IUnknown*, uint64_t*) = &Bridge_OnPresentationOpenNative;
    HRESULT (*findPresentation)(IUnknown*, uint64_t*) = &Bridge_Control_OnActionNative;
    HRESULT (*onPresentationClose)(IUnknown*, bool) = &Bridge_OnPresentationCloseNative;
    HRESULT (*onPresentationCloseFinal)(IUnknown*, bool) = &Bridge_OnPresentationCloseFinalNative;
    HRESULT(*onSlideSelectionChanged)
    (IUnknown*, SlideSelectionResult*) = &Bridge_OnSlideSelectionChangedNative;
    HRESULT (*onSlideShowBegin)(IUnknown*, SlideShowBeginResult*) = &Bridge_OnSlideShowBeginNative;
    HRESULT (*onSlideShowEnd)(IUnknown*, SlideShowEndResult*) = &Bridge_OnSlideShowEndNative;
    HRESULT(*onSlideShowNextSlide)
    (IUnknown*, SlideShowNextSlideResult*) = &Bridge_OnSlideShowNextSlideNative;
};

class PresentationBridge {
  public:
    // What the entry points cannot work without: the controller's function is set (the constructor checks
    // it once).
    struct Required {
        // The process's controller, made on first use.
        core::RequiredFunction<core::Addin&()> addin;
        // Where new and opened presentations are handed on, and the scope that owns those tasks.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
    };
    // What a test may give in place of the library's own.
    struct Optional {
        // The native counterparts; the library's exported natives by default.
        PresentationNatives natives;
        // PowerPoint's active document window when an opened presentation is reported, by its hash; empty:
        // no window is known.
        std::function<std::optional<std::int64_t>()> activeDocumentWindowHash;
    };

    // Both throw std::invalid_argument when the controller's function or a native is missing.
    explicit PresentationBridge(Required required);
    PresentationBridge(Required required, Optional optional);

    void onNewPresentation(IUnknown* presentation) noexcept;
    void onPresentationOpen(IUnknown* presentation) noexcept;
    void onPresentationClose(IUnknown* presentation) noexcept;
    void onPresentationCloseFinal(IUnknown* presentation) noexcept;
    void onSlideSelectionChanged(IUnknown* slideRange) noexcept;

    void onSlideShowBegin(IUnknown* slideShowWindow) noexcept;
    void onSlideShowEnd(IUnknown* presentation) noexcept;
    void onSlideShowNextSlide(IUnknown* slideShowWindow) noexcept;
    void onSlideShowOnNext(IUnknown* slideShowWindow) noexcept;
    void onSlideShowOnPrevious(IUnknown* slideShowWindow) noexcept;

  private:
    enum class Navigation { slideChange, next, previous };

    // Labelled "PresentationBridge" and "SlideShowBridge", made on first use (after the logging set-up).
    const platform::log::Logger& presentationLog();
    const platform::log::Logger& slideShowLog();
    // From inside an entry point's catch handler; never throws, even when the logger cannot be made.
    void logUnexpected(const platform::log::Logger& (PresentationBridge::*log)(),
                       const char* entryPoint) noexcept;
    void logArgument(const char* prefix, const char* key, const void* pointer);
    void close(IUnknown* presentation, bool final);
    void navigate(IUnknown* slideShowWindow, Navigation navigation);
    void setSidebarSlideId(std::uint64_t presentationId, const std::optional<std::string>& slideId);

    static platform::async::Task<void> newPresentation(core::Addin* addin, std::uint64_t id);
    static platform::async::Task<void> presentationOpen(core::Addin* addin,
                                                        core::PresentationOpenContext context);

    Required required_;
    PresentationNatives natives_;
    std::function<std::optional<std::int64_t>()> activeDocumentWindowHash_;
    std::optional<platform::log::Logger> presentationLog_;
    std::optional<platform::log::Logger> slideShowLog_;
};

}  // namespace tavit::addin::bridges
