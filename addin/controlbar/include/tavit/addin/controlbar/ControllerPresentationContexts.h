// The controller's presentation contexts as the control bar reads them: the context of a presentation, by
// its native id, with its poll and event-settings fetches. Main thread only; the manager must outlive this
// view of it (the bar takes a context at the start of a fetch and keeps only that).
#pragma once

#include <cstdint>
#include <memory>

#include "tavit/addin/controlbar/ControlBarCoordinator.h"
#include "tavit/addin/core/PresentationContextManager.h"

namespace tavit::addin::controlbar {

class ControllerPresentationContexts final : public ControlBarPresentationContexts {
  public:
    explicit ControllerPresentationContexts(core::PresentationContextManager& manager) : manager_(manager) {}

    std::shared_ptr<ControlBarPresentationContext> presentationContext(std::uint64_t presentationId) override;

  private:
    core::PresentationContextManager& manager_;
};

}  // namespace tavit::addin::controlbar
