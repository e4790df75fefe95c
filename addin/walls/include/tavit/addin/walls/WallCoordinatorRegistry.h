// The controller's map of the walls' coordinators by key: the presentation's player key for the main wall,
// that key followed by "_presenter" for the presenter wall. The control bar and the player find the pages
// they post to here. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tavit/addin/core/PresentationWalls.h"

namespace tavit::addin::walls {

class WallWebViewCoordinator;

class WallCoordinatorRegistry {
  public:
    // Over a map of its own.
    WallCoordinatorRegistry();
    // Over the controller's map, which must outlive it: what is registered here is the controller's.
    explicit WallCoordinatorRegistry(core::WallCoordinators& coordinators);
    WallCoordinatorRegistry(const WallCoordinatorRegistry&) = delete;
    WallCoordinatorRegistry& operator=(const WallCoordinatorRegistry&) = delete;

    // The wall coordinator of that key; null for none (or for a coordinator that is not a wall's).
    std::shared_ptr<WallWebViewCoordinator> find(const std::string& key) const;
    // Replaces any coordinator of that key.
    void set(const std::string& key, std::shared_ptr<WallWebViewCoordinator> coordinator);
    // The coordinator that was registered under `key`, if any.
    std::shared_ptr<WallWebViewCoordinator> remove(const std::string& key);
    // Removes the entry only while it is `coordinator`: a later slide show of the same presentation may
    // have registered its own under the same key.
    void remove(const std::string& key, const WallWebViewCoordinator* coordinator);
    std::size_t size() const { return coordinators_->size(); }

  private:
    core::WallCoordinators own_;
    core::WallCoordinators* coordinators_;
};

}  // namespace tavit::addin::walls
