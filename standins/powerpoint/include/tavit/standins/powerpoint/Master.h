// PageSetup and Master (the slide master): the slide size they share, and the master's background.
#pragma once

#include <memory>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Shape.h"
#include "tavit/standins/powerpoint/Shapes.h"

namespace tavit::standins::powerpoint {

struct SlideSize {
    float width = 960.0f;  // 16:9, in points
    float height = 540.0f;
};

class PageSetup final : public DispatchObject {
  public:
    explicit PageSetup(std::shared_ptr<SlideSize> size);
    SlideSize& size() { return *size_; }

  private:
    static const ClassMembers& Members();

    std::shared_ptr<SlideSize> size_;
};

class Master final : public DispatchObject {
  public:
    explicit Master(std::shared_ptr<SlideSize> size = std::make_shared<SlideSize>());
    SlideSize& size() { return *size_; }
    // The background shape; its fill is the master's background fill (solid white at first).
    Shape& background() { return *background_; }
    Shapes& shapes() { return *shapes_; }

  private:
    static const ClassMembers& Members();

    std::shared_ptr<SlideSize> size_;
    Ref<Shape> background_;
    Ref<Shapes> shapes_;
};

}  // namespace tavit::standins::powerpoint
