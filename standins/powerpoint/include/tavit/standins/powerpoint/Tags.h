// Tags: named text values on a presentation, a slide or a shape.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

class Tags final : public DispatchObject {
  public:
    Tags();
    // Tag names are stored upper-case, as PowerPoint stores them; adding a name again replaces its value.
    void Set(const std::string& name, const std::string& value);
    std::optional<std::string> Get(const std::string& name) const;
    void Remove(const std::string& name);
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  private:
    static const ClassMembers& Members();

    std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace tavit::standins::powerpoint
