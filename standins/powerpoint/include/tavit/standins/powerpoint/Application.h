// Application and its CommandBars: the root of the object model, with the open presentations, the
// active window, the running slide shows and the files that Presentations.Open can open.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Presentations.h"
#include "tavit/standins/powerpoint/SlideShow.h"

namespace tavit::standins::powerpoint {

class Application;

// What PowerPoint would report as application events; the host program forwards them to the add-in.
struct ApplicationEvents {
    std::function<void(Presentation&)> presentationOpen;
    std::function<void(SlideShowWindow&)> slideShowBegin;
    std::function<void(SlideShowWindow&)> slideShowNextSlide;
    std::function<void(Presentation&)> slideShowEnd;
};

class CommandBars final : public DispatchObject {
  public:
    explicit CommandBars(Application* application);
    // A disabled command is rejected with an exception, as PowerPoint rejects a greyed-out command.
    void SetEnabled(const std::string& idMso, bool enabled) { enabled_[idMso] = enabled; }
    void Detach() { application_ = nullptr; }

  private:
    Application* application_;
    std::map<std::string, bool> enabled_;
};

class Application final : public DispatchObject {
  public:
    Application(std::string name = "Microsoft PowerPoint", std::string version = "16.0",
                std::string build = "24091630");
    ~Application() override;

    Presentations& presentations() { return *presentations_; }
    // The presentation of the active window; the last one opened unless set.
    Presentation* activePresentation() const;
    void SetActivePresentation(Presentation* presentation);
    // The active document window: the one set, else the active presentation's first; null when none.
    DocumentWindow* activeWindow() const;
    void SetActiveWindow(DocumentWindow* window);
    SlideShowWindows& slideShowWindows() { return *slideShowWindows_; }
    CommandBars& commandBars() { return *commandBars_; }
    ApplicationEvents& events() { return events_; }

    // Files that Presentations.Open finds; `content` builds the opened presentation's slides.
    void RegisterFile(const std::string& fullName, std::function<void(Presentation&)> content = nullptr);
    // Opens a registered file (or returns it when already open); null for an unknown path.
    Presentation* Open(const std::string& fullName, bool withWindow = true);

    // Starts a slide show of a presentation on one of its slides.
    Ref<SlideShowWindow> StartSlideShow(Presentation& presentation, Slide& first, bool fullScreen = true);
    void EndSlideShow(SlideShowWindow* window);
    void EndSlideShowsOf(Presentation* presentation);

  private:
    std::string name_, version_, build_;
    Ref<Presentations> presentations_;
    Ref<SlideShowWindows> slideShowWindows_;
    Ref<CommandBars> commandBars_;
    Presentation* active_ = nullptr;
    DocumentWindow* activeWindow_ = nullptr;
    std::map<std::string, std::function<void(Presentation&)>> files_;
    ApplicationEvents events_;
};

}  // namespace tavit::standins::powerpoint
