// Slides (the slides of a presentation) and SlideRange (a selection of slides, or a notes page).
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Master.h"
#include "tavit/standins/powerpoint/Slide.h"

namespace tavit::standins::powerpoint {

class SlideRange final : public DispatchObject {
  public:
    explicit SlideRange(std::vector<Ref<Slide>> slides);
    const std::vector<Ref<Slide>>& items() const { return items_; }

  private:
    static const ClassMembers& Members();

    std::vector<Ref<Slide>> items_;
};

class Slides final : public DispatchObject {
  public:
    // The slides are drawn on `master`; without one they get a master of their own (960 x 540).
    explicit Slides(Ref<Master> master = {});
    ~Slides() override;

    // A blank slide at the end.
    Ref<Slide> Append();
    // A slide of `layout` (its placeholders included) at the 1-based `index` (1 ... Count + 1).
    Ref<Slide> Insert(std::int32_t index, std::int32_t layout);
    void Remove(Slide* slide);
    // Moves the slide to the 1-based `index` (1 ... Count), as the user drags it in the slide list.
    void MoveTo(Slide* slide, std::int32_t index);
    const std::vector<Ref<Slide>>& items() const { return items_; }
    // The first slide in order with the SlideID, or null; looked up, as PowerPoint does, not searched.
    Slide* FindBySlideId(std::int32_t slideId) const;
    // The 1-based position of one of these slides, or 0; kept up to date with the slides' order, so that
    // reading every slide's position costs a walk of the deck after each change, not one per slide.
    std::int32_t PositionOf(const Slide* slide) const;
    // The slide at a 1-based index, or null.
    Slide* At(std::int32_t index) const;
    // The SlideID the next new slide gets (then counting up from it): a deck made elsewhere may number
    // its slides from any value, 1 included.
    void SetNextSlideId(std::int32_t slideId) { nextSlideId_ = slideId; }

  private:
    static const ClassMembers& Members();

    // Slides added, removed or moved: the positions are walked again when next asked for.
    void Reordered() { positionsKnown_ = false; }

    std::vector<Ref<Slide>> items_;
    // Each SlideID's slide (a deck whose next SlideID was set back may hold one twice: then it is searched).
    std::unordered_map<std::int32_t, Slide*> byId_;
    bool repeatedIds_ = false;
    mutable std::unordered_map<const Slide*, std::int32_t> positions_;
    mutable bool positionsKnown_ = true;
    Ref<Master> master_;
    std::int32_t nextSlideId_ = 256;
};

}  // namespace tavit::standins::powerpoint
