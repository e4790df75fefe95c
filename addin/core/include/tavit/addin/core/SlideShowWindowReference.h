// One counted reference to the running show's SlideShowWindow, taken by the layer that reads PowerPoint's
// objects and held by the show's player for the show's life. How the reference is taken and given back
// belongs to the layer that took it; the player only holds it and hands it to the commands that step or
// end the show.
#pragma once

#include "tavit/automation/Automation.h"

namespace tavit::addin::core {

class SlideShowWindowReference {
  public:
    virtual ~SlideShowWindowReference() = default;

    virtual IUnknown* pointee() const noexcept = 0;

  protected:
    SlideShowWindowReference() = default;
    SlideShowWindowReference(const SlideShowWindowReference&) = delete;
    SlideShowWindowReference& operator=(const SlideShowWindowReference&) = delete;
};

}  // namespace tavit::addin::core
