// The main code's owner of one counted reference to a PowerPoint Automation object that outlives a single
// native call: the running show's SlideShowWindow, kept by the presentation player for the show's life.
//
// Shared by reference (std::shared_ptr) and never copied; the reference goes back when the last owner
// drops the wrapper. PowerPoint's objects are used on its main thread only, so a wrapper dropped on another
// thread hands the release to the main executor instead of releasing there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tavit/addin/core/SlideShowWindowReference.h"
#include "tavit/async/Executor.h"
#include "tavit/automation/Automation.h"

namespace tavit::addin::bridges {

class ComWrapper final : public core::SlideShowWindowReference {
  public:
    // Adopts one reference on `pointee` (not null) that the caller took with Bridge_RetainPointer_Native
    // just before; `main` is where it is given back.
    ComWrapper(IUnknown* pointee, platform::async::Executor& main) noexcept;
    ComWrapper(const ComWrapper&) = delete;
    ComWrapper& operator=(const ComWrapper&) = delete;
    // Bridge_ReleasePointer_Native on `pointee`: at once on the main thread, else posted there. Work a
    // closed executor drops is never run, so a wrapper outliving the runtime keeps its reference rather
    // than release it on a thread PowerPoint does not expect.
    ~ComWrapper() override;

    // Takes the reference (Bridge_RetainPointer_Native) and wraps it. Call on the main thread.
    static std::shared_ptr<ComWrapper> retain(IUnknown* pointee, platform::async::Executor& main);

    IUnknown* pointee() const noexcept override { return pointee_; }

  private:
    IUnknown* const pointee_;
    platform::async::Executor& main_;
};

// A starting show as its player needs it: the window, retained for the show's life, and the slide on
// screen when the show began.
struct RetainedSlideShowWindow {
    std::shared_ptr<ComWrapper> slideShowWindow;
    std::int32_t currentSlideId = 0;
};

// Reads the slide on screen through the raw window pointer of the show's start event and only then
// retains the window. Absent, with no reference taken, when the slide cannot be read (the bridge has
// logged why). Call on the main thread.
std::optional<RetainedSlideShowWindow> retainSlideShowWindow(IUnknown* slideShowWindow,
                                                             platform::async::Executor& main);

}  // namespace tavit::addin::bridges
