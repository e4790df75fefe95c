// The data that travels with every event: tags and the most recent breadcrumbs. A plain value; the
// client guards the one it keeps.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "tavit/crash/Event.h"

namespace tavit::platform::crash {

class Scope {
  public:
    void set_tag(const std::string& key, std::string value);
    // Merges: the given tags replace those of the same key, the others stay.
    void set_tags(const std::map<std::string, std::string>& tags);
    void remove_tag(const std::string& key);
    const std::map<std::string, std::string>& tags() const { return tags_; }

    // Keeps the newest `max_breadcrumbs`; 0 keeps none.
    void add_breadcrumb(Breadcrumb breadcrumb, std::size_t max_breadcrumbs);
    void clear_breadcrumbs() { breadcrumbs_.clear(); }
    const std::deque<Breadcrumb>& breadcrumbs() const { return breadcrumbs_; }

  private:
    std::map<std::string, std::string> tags_;
    std::deque<Breadcrumb> breadcrumbs_;
};

}  // namespace tavit::platform::crash
