// The in-memory PowerPoint object model of the stand-in host: Application, Presentations,
// Presentation, Slides, Slide, Shapes, Shape and Tags, each an Automation object whose members decode
// their arguments by declared parameter position. Children are owned by their parents; links back to a
// parent are plain pointers (the parent outlives them while the model is alive).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

class Application;
class Presentation;
class Slide;

class Tags final : public DispatchObject {
public:
    Tags();
    // Tag names are stored upper-case, as PowerPoint stores them.
    void Set(const std::string& name, const std::string& value);
    std::optional<std::string> Get(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

class Shape final : public DispatchObject {
public:
    Shape(std::string name, std::int32_t id, float left, float top, float width, float height);
    const std::string& name() const { return name_; }
    std::int32_t id() const { return id_; }
    Tags& tags() { return *tags_; }

private:
    std::string name_;
    std::int32_t id_;
    float left_, top_, width_, height_;
    Ref<Tags> tags_;
};

class Shapes final : public DispatchObject {
public:
    Shapes();
    Ref<Shape> Add(std::string name, float left, float top, float width, float height);
    const std::vector<Ref<Shape>>& items() const { return items_; }

private:
    std::vector<Ref<Shape>> items_;
    std::int32_t nextId_ = 2;
};

class Slide final : public DispatchObject {
public:
    Slide(std::int32_t slideId, std::vector<Ref<Slide>>* owner);
    std::int32_t slideId() const { return slideId_; }
    std::int32_t SlideIndex() const;
    Tags& tags() { return *tags_; }
    Shapes& shapes() { return *shapes_; }

private:
    std::int32_t slideId_;
    std::vector<Ref<Slide>>* owner_;
    Ref<Tags> tags_;
    Ref<Shapes> shapes_;
};

class Slides final : public DispatchObject {
public:
    Slides();
    Ref<Slide> Append();
    const std::vector<Ref<Slide>>& items() const { return items_; }

private:
    std::vector<Ref<Slide>> items_;
    std::int32_t nextSlideId_ = 256;
};

class Presentation final : public DispatchObject {
public:
    Presentation(Application* application, std::string fullName);
    const std::string& fullName() const { return fullName_; }
    void SetFullName(std::string fullName) { fullName_ = std::move(fullName); }
    Slides& slides() { return *slides_; }
    Tags& tags() { return *tags_; }

private:
    Application* application_;
    std::string fullName_;
    Ref<Slides> slides_;
    Ref<Tags> tags_;
};

class Presentations final : public DispatchObject {
public:
    explicit Presentations(Application* application);
    Ref<Presentation> Add(std::string fullName);
    void Remove(Presentation* presentation);
    const std::vector<Ref<Presentation>>& items() const { return items_; }

private:
    Application* application_;
    std::vector<Ref<Presentation>> items_;
};

class Application final : public DispatchObject {
public:
    Application(std::string name = "Microsoft PowerPoint", std::string version = "16.0",
                std::string build = "24091630");
    Presentations& presentations() { return *presentations_; }
    // The presentation of the active window; the last one added unless set.
    Presentation* activePresentation() const;
    void SetActivePresentation(Presentation* presentation) { active_ = presentation; }

private:
    std::string name_, version_, build_;
    Ref<Presentations> presentations_;
    Presentation* active_ = nullptr;
};

}  // namespace tavit::standins::powerpoint
