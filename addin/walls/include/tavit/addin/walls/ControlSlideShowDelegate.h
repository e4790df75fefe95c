// How a wall's web view steers the slide show it lies over. Main thread only.
#pragma once

namespace tavit::addin::walls {

class ControlSlideShowDelegate {
  public:
    virtual ~ControlSlideShowDelegate() = default;
    virtual void navigatePrevious() = 0;
    virtual void navigateNext() = 0;
    virtual void exitSlideShow() = 0;
};

}  // namespace tavit::addin::walls
