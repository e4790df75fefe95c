#include "tavit/addin/walls/WallCoordinatorRegistry.h"

#include <utility>

namespace tavit::addin::walls {

std::shared_ptr<WallWebViewCoordinator> WallCoordinatorRegistry::find(const std::string& key) const {
    const auto found = coordinators_.find(key);
    return found == coordinators_.end() ? nullptr : found->second;
}

void WallCoordinatorRegistry::set(const std::string& key,
                                  std::shared_ptr<WallWebViewCoordinator> coordinator) {
    coordinators_[key] = std::move(coordinator);
}

std::shared_ptr<WallWebViewCoordinator> WallCoordinatorRegistry::remove(const std::string& key) {
    const auto found = coordinators_.find(key);
    if (found == coordinators_.end()) {
        return nullptr;
    }
    auto coordinator = std::move(found->second);
    coordinators_.erase(found);
    return coordinator;
}

void WallCoordinatorRegistry::remove(const std::string& key, const WallWebViewCoordinator* coordinator) {
    const auto found = coordinators_.find(key);
    if (found != coordinators_.end() && found->second.get() == coordinator) {
        coordinators_.erase(found);
    }
}

}  // namespace tavit::addin::walls
