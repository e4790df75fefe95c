// Presentation: its slides, master and page setup, tags, document windows and slide-show settings.
#pragma once

#include <memory>
#include <string>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Master.h"
#include "tavit/standins/powerpoint/SlideShow.h"
#include "tavit/standins/powerpoint/Slides.h"
#include "tavit/standins/powerpoint/Tags.h"
#include "tavit/standins/powerpoint/Windows.h"

namespace tavit::standins::powerpoint {

class Application;

class Presentation final : public DispatchObject {
  public:
    // A presentation with one document window (none when `withWindow` is false).
    Presentation(Application* application, std::string fullName, bool withWindow = true);
    ~Presentation() override;

    const std::string& fullName() const { return fullName_; }
    void SetFullName(std::string fullName) { fullName_ = std::move(fullName); }
    // The file name part of the full name.
    std::string name() const;
    Application* application() const { return application_; }
    Slides& slides() { return *slides_; }
    Tags& tags() { return *tags_; }
    PageSetup& pageSetup() { return *pageSetup_; }
    Master& slideMaster() { return *master_; }
    DocumentWindows& windows() { return *windows_; }
    DocumentWindow& AddWindow();
    SlideShowSettings& slideShowSettings() { return *slideShowSettings_; }
    // The presentation's running slide show, or null.
    SlideShowWindow* slideShowWindow() const;
    void Detach();

  private:
    static const ClassMembers& Members();

    Application* application_;
    std::string fullName_;
    std::shared_ptr<SlideSize> size_;
    Ref<PageSetup> pageSetup_;
    Ref<Master> master_;
    Ref<Slides> slides_;
    Ref<Tags> tags_;
    Ref<DocumentWindows> windows_;
    Ref<SlideShowSettings> slideShowSettings_;
};

}  // namespace tavit::standins::powerpoint
