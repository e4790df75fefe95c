// The add-in's one local switch: whether the sidebar opens by itself ("TavitAutoOpenSidebar", a Boolean,
// true unless the user has set it otherwise). The feature flags the service evaluates per user are the
// user features service's.
#pragma once

#include "tavit/settings/UserDefaults.h"

namespace tavit::addin::features {

class FeatureFlags {
  public:
    static constexpr const char* kAutoOpenSidebarKey = "TavitAutoOpenSidebar";

    // The key over a store; making it registers its default there (in memory, never written).
    class AutoOpenSidebar {
      public:
        explicit AutoOpenSidebar(platform::settings::UserDefaults defaults);
        // True when nothing, or no Boolean, is stored.
        bool read() const;
        bool write(bool value);

      private:
        platform::settings::UserDefaults defaults_;
    };

    // Over the process's standard defaults, made (and its default registered) on first use.
    static AutoOpenSidebar& autoOpenSidebar();
};

}  // namespace tavit::addin::features
