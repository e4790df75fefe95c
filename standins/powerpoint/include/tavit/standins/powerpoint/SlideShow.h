// SlideShowSettings, SlideShowWindows, SlideShowWindow and SlideShowView: running a presentation as a
// slide show and moving through it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tavit/standins/powerpoint/Constants.h"
#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

class Application;
class Presentation;
class Slide;
class SlideShowWindow;

// The show's position. Hidden slides are passed over by Next and Previous (GotoSlide may show one);
// after the last slide the show stands on its end screen, where there is no current slide, and the next
// Next ends the show.
class SlideShowView final : public DispatchObject {
  public:
    explicit SlideShowView(SlideShowWindow* window);
    Slide* slide() const;
    Slide* lastSlideViewed() const;
    std::int32_t CurrentShowPosition() const;
    bool atEnd() const { return atEnd_; }
    void Start(Slide& first);
    void Next();
    void Previous();
    void GotoSlide(Slide& slide);
    void Exit();
    void Detach() { window_ = nullptr; }

  private:
    void MoveTo(Slide* slide);
    std::vector<Slide*> Shown() const;

    SlideShowWindow* window_;
    std::int32_t currentId_ = 0;
    std::int32_t lastViewedId_ = 0;
    bool atEnd_ = false;
};

class SlideShowWindow final : public DispatchObject {
  public:
    SlideShowWindow(Application* application, Presentation* presentation, bool fullScreen);
    ~SlideShowWindow() override;
    Application* application() const { return application_; }
    // Null once the show ended or its presentation closed.
    Presentation* presentation() const { return presentation_; }
    SlideShowView& view() { return *view_; }
    bool isFullScreen() const { return fullScreen_; }
    bool ended() const { return presentation_ == nullptr; }
    void End();

  private:
    Application* application_;
    Presentation* presentation_;
    bool fullScreen_;
    Ref<SlideShowView> view_;
};

class SlideShowWindows final : public DispatchObject {
  public:
    SlideShowWindows();
    ~SlideShowWindows() override;
    void Add(Ref<SlideShowWindow> window) { items_.push_back(std::move(window)); }
    void Remove(SlideShowWindow* window);
    const std::vector<Ref<SlideShowWindow>>& items() const { return items_; }

  private:
    std::vector<Ref<SlideShowWindow>> items_;
};

class SlideShowSettings final : public DispatchObject {
  public:
    explicit SlideShowSettings(Presentation* presentation);
    std::int32_t showType() const { return showType_; }
    bool showPresenterView() const { return showPresenterView_; }
    void Detach() { presentation_ = nullptr; }
    // Whether the last show started here had the presenter view; empty before any.
    std::optional<bool> lastRunWithPresenterView() const { return lastRunWithPresenterView_; }

  private:
    HRESULT Run(const Invocation& c, const char16_t* member, bool presenterView);

    Presentation* presentation_;
    std::optional<bool> lastRunWithPresenterView_;
    std::int32_t showType_ = ppShowTypeSpeaker;
    bool showPresenterView_ = true;
    std::int32_t rangeType_ = 1;  // ppShowAll
    std::int32_t startingSlide_ = 1;
};

}  // namespace tavit::standins::powerpoint
