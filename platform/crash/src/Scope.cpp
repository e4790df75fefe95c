/*
 * Keeps a scope's tags and breadcrumbs: setting an existing tag replaces its value, and
 * breadcrumbs beyond the caller's limit push out the oldest.
 */
#include "tavit/crash/Scope.h"

namespace tavit::platform::crash {

void Scope::set_tag(const std::string& key, std::string value) {
    tags_[key] = std::move(value);
}

void Scope::set_tags(const std::map<std::string, std::string>& tags) {
    for (const auto& [key, value] : tags) {
        tags_[key] = value;
    }
}

void Scope::remove_tag(const std::string& key) {
    tags_.erase(key);
}

void Scope::add_breadcrumb(Breadcrumb breadcrumb, std::size_t max_breadcrumbs) {
    if (max_breadcrumbs == 0) {
        return;
    }
    breadcrumbs_.push_back(std::move(breadcrumb));
    // A loop, because the limit may be lower than last time: five kept plus one new at limit 3
    // drops three.
    while (breadcrumbs_.size() > max_breadcrumbs) {
        breadcrumbs_.pop_front();
    }
}

}  // namespace tavit::platform::crash
