/*
 * Keeps a COM pointer alive through a shared wrapper that holds one reference and gives it back on
 * the main executor. `retain` must be called on that executor, while the last owner may drop the
 * wrapper on another thread. The executor is held by reference, so it has to outlive the wrapper.
 */
#include "tavit/addin/bridges/ComWrapper.h"

#include <utility>

#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/native/exports/NativeExports.h"

namespace tavit::addin::bridges {

ComWrapper::ComWrapper(IUnknown* pointee, platform::async::Executor& main) noexcept
    : pointee_(pointee), main_(main) {}

ComWrapper::~ComWrapper() {
    IUnknown* const pointee = pointee_;
    if (main_.running_in_this_thread()) {
        // Always S_OK; nothing to do with it.
        static_cast<void>(Bridge_ReleasePointer_Native(pointee));
        return;
    }
    // The lambda copies the pointer, because the wrapper is already gone when the posted release
    // runs.
    main_.post([pointee] { static_cast<void>(Bridge_ReleasePointer_Native(pointee)); });
}

std::shared_ptr<ComWrapper> ComWrapper::retain(IUnknown* pointee, platform::async::Executor& main) {
    TAVIT_CHECK_ON(main);
    // Made first, so that a failed allocation leaves no reference behind.
    auto wrapper = std::make_shared<ComWrapper>(pointee, main);
    static_cast<void>(Bridge_RetainPointer_Native(pointee));
    return wrapper;
}

std::optional<RetainedSlideShowWindow> retainSlideShowWindow(IUnknown* slideShowWindow,
                                                             platform::async::Executor& main) {
    // Asked first, so a window without a current slide takes no reference.
    const std::optional<std::int32_t> slideId = NativeBridge::getSlideShowCurrentSlideId(slideShowWindow);
    if (!slideId) {
        return std::nullopt;
    }
    return RetainedSlideShowWindow{ComWrapper::retain(slideShowWindow, main), *slideId};
}

}  // namespace tavit::addin::bridges
