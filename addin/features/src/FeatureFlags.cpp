/*
 * Keeps one boolean setting in the platform's user defaults, true until something else is written,
 * and hands out a single shared accessor for it.
 */
#include "tavit/addin/features/FeatureFlags.h"

namespace tavit::addin::features {

FeatureFlags::AutoOpenSidebar::AutoOpenSidebar(platform::settings::UserDefaults defaults)
    : defaults_(std::move(defaults)) {
    defaults_.register_defaults({{kAutoOpenSidebarKey, true}});
}

bool FeatureFlags::AutoOpenSidebar::read() const {
    return defaults_.get<bool>(kAutoOpenSidebarKey).value_or(true);
}

bool FeatureFlags::AutoOpenSidebar::write(bool value) {
    return defaults_.set(kAutoOpenSidebarKey, value);
}

FeatureFlags::AutoOpenSidebar& FeatureFlags::autoOpenSidebar() {
    // Built on the first call, which is also when the default is registered.
    static AutoOpenSidebar key(platform::settings::UserDefaults::standard());
    return key;
}

}  // namespace tavit::addin::features
