// Presentations: the open presentations of the application.
#pragma once

#include <string>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Presentation.h"

namespace tavit::standins::powerpoint {

class Application;

class Presentations final : public DispatchObject {
  public:
    explicit Presentations(Application* application);
    ~Presentations() override;
    // Opens a new presentation under a full name, with one window; it becomes the active one.
    Ref<Presentation> Add(std::string fullName, bool withWindow = true);
    // Closes a presentation: its slide shows end and it leaves the collection.
    void Remove(Presentation* presentation);
    const std::vector<Ref<Presentation>>& items() const { return items_; }
    Presentation* Find(const std::string& fullName) const;
    void Detach() { application_ = nullptr; }

  private:
    static const ClassMembers& Members();

    Application* application_;
    std::vector<Ref<Presentation>> items_;
};

}  // namespace tavit::standins::powerpoint
