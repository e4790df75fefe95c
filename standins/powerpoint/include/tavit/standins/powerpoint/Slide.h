// Slide (also a slide's notes page) and its SlideShowTransition.
#pragma once

#include <cstdint>
#include <string>

#include "tavit/standins/powerpoint/Animation.h"
#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Master.h"
#include "tavit/standins/powerpoint/Shape.h"
#include "tavit/standins/powerpoint/Shapes.h"
#include "tavit/standins/powerpoint/Tags.h"

namespace tavit::standins::powerpoint {

class Slides;
class SlideRange;

class SlideShowTransition final : public DispatchObject {
  public:
    SlideShowTransition();
    bool hidden() const { return hidden_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }

  private:
    static const ClassMembers& Members();

    bool hidden_ = false;
};

class Slide final : public DispatchObject {
  public:
    // A slide of `owner` (null for a slide outside any collection), drawn on `master`.
    Slide(std::int32_t slideId, Slides* owner, Ref<Master> master, std::int32_t layout = ppLayoutBlank);
    ~Slide() override;

    std::int32_t slideId() const { return slideId_; }
    // 1-based position in its collection; 0 when it is in none (deleted).
    std::int32_t SlideIndex() const;
    std::int32_t layout() const { return layout_; }
    Tags& tags() { return *tags_; }
    Shapes& shapes() { return *shapes_; }
    TimeLine& timeLine() { return *timeLine_; }
    SlideShowTransition& slideShowTransition() { return *transition_; }
    bool hidden() const { return transition_->hidden(); }
    void SetHidden(bool hidden) { transition_->SetHidden(hidden); }
    Master* master() { return master_.get(); }
    Shape& background() { return *background_; }
    bool followMasterBackground() const { return followMasterBackground_; }
    bool displayMasterShapes() const { return displayMasterShapes_; }

    // The notes page: a slide of its own whose shapes are the slide image and the notes body.
    bool hasNotesPage() const { return hasNotesPage_; }
    void SetHasNotesPage(bool has) { hasNotesPage_ = has; }
    Slide& notesPage();
    // The text of the notes body placeholder.
    void SetNotesText(const std::string& text);
    bool isNotesPage() const { return notesOf_ != nullptr || notesDetached_; }

    Slides* owner() const { return owner_; }
    void Detach() { owner_ = nullptr; }

  private:
    static const ClassMembers& Members();

    Slide(Slide* notesOf, Ref<Master> master);

    std::int32_t slideId_;
    Slides* owner_;
    Slide* notesOf_ = nullptr;  // for a notes page: its slide
    bool notesDetached_ = false;
    Ref<Master> master_;
    std::int32_t layout_;
    bool followMasterBackground_ = true;
    bool displayMasterShapes_ = true;
    bool hasNotesPage_ = true;
    Ref<Tags> tags_;
    Ref<Shapes> shapes_;
    Ref<TimeLine> timeLine_;
    Ref<SlideShowTransition> transition_;
    Ref<Shape> background_;
    Ref<Slide> notes_;
};

}  // namespace tavit::standins::powerpoint
