/*
 * Keeps wall coordinators by key in a map that is either the registry's own or one lent by the
 * caller; both are reached through the same pointer. The map's entries are cast down to the wall
 * type on the way out, so an entry of another kind reads as null.
 */
#include "tavit/addin/walls/WallCoordinatorRegistry.h"

#include <utility>

#include "tavit/addin/walls/WallWebViewCoordinator.h"

namespace tavit::addin::walls {

// The pointer targets a member of this object, so it holds only while the object stays where it
// is.
WallCoordinatorRegistry::WallCoordinatorRegistry() : coordinators_(&own_) {}

// The map is borrowed and must outlive the registry.
WallCoordinatorRegistry::WallCoordinatorRegistry(core::WallCoordinators& coordinators)
    : coordinators_(&coordinators) {}

std::shared_ptr<WallWebViewCoordinator> WallCoordinatorRegistry::find(const std::string& key) const {
    const auto found = coordinators_->find(key);
    return found == coordinators_->end() ? nullptr
                                         : std::dynamic_pointer_cast<WallWebViewCoordinator>(found->second);
}

void WallCoordinatorRegistry::set(const std::string& key,
                                  std::shared_ptr<WallWebViewCoordinator> coordinator) {
    (*coordinators_)[key] = std::move(coordinator);
}

std::shared_ptr<WallWebViewCoordinator> WallCoordinatorRegistry::remove(const std::string& key) {
    const auto found = coordinators_->find(key);
    if (found == coordinators_->end()) {
        return nullptr;
    }
    // The pointer is moved out before the erase, so the coordinator survives it. The entry goes
    // even if the cast below yields null.
    auto coordinator = std::move(found->second);
    coordinators_->erase(found);
    return std::dynamic_pointer_cast<WallWebViewCoordinator>(coordinator);
}

// Erases only while the key still maps to this very coordinator, so a late teardown leaves a
// successor under the same key registered.
void WallCoordinatorRegistry::remove(const std::string& key, const WallWebViewCoordinator* coordinator) {
    const auto found = coordinators_->find(key);
    if (found != coordinators_->end() && coordinator != nullptr &&
        found->second.get() == static_cast<const webview::WebViewCoordinator*>(coordinator)) {
        coordinators_->erase(found);
    }
}

}  // namespace tavit::addin::walls
