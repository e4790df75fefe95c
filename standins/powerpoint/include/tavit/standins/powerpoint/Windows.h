// DocumentWindows, DocumentWindow and View: the editing windows of a presentation and the slide each
// one shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

class Application;
class Presentation;
class Slide;

// The view of a document window. It remembers its slide by SlideID, so a deleted slide gives way to
// the one that took its place.
class View final : public DispatchObject {
  public:
    explicit View(Presentation* presentation);
    // The slide shown: the one chosen, else the first; null in an empty presentation.
    Slide* slide() const;
    void GotoSlide(std::int32_t index);
    void Detach() { presentation_ = nullptr; }

  private:
    static const ClassMembers& Members();

    Presentation* presentation_;
    std::int32_t slideId_ = 0;
    std::int32_t index_ = 1;
};

class DocumentWindow final : public DispatchObject {
  public:
    DocumentWindow(Presentation* presentation, std::string caption);
    ~DocumentWindow() override;
    const std::string& caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    View& view() { return *view_; }
    Presentation* presentation() const { return presentation_; }
    void Detach();

  private:
    static const ClassMembers& Members();

    Presentation* presentation_;
    std::string caption_;
    Ref<View> view_;
};

class DocumentWindows final : public DispatchObject {
  public:
    DocumentWindows();
    ~DocumentWindows() override;
    DocumentWindow& Add(Presentation* presentation, std::string caption);
    const std::vector<Ref<DocumentWindow>>& items() const { return items_; }
    void DetachAll();

  private:
    static const ClassMembers& Members();

    std::vector<Ref<DocumentWindow>> items_;
};

}  // namespace tavit::standins::powerpoint
