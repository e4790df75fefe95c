// Condenses an item's version limits into its SPUAppcastItemState, against the installed version and the
// machine the library runs on.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/common/appcast/AppcastValue.h"
#include "tavit/common/appcast/HostSystem.h"
#include "tavit/common/appcast/SPUAppcastItemState.h"
#include "tavit/common/appcast/SUStandardVersionComparator.h"

namespace tavit::common::appcast {

class SPUAppcastItemStateResolver {
  public:
    // `applicationVersionComparator` orders installed-software versions, `standardVersionComparator` the
    // operating system's; `host` is the running machine unless a test gives another.
    SPUAppcastItemStateResolver(std::string hostVersion,
                                std::shared_ptr<const SUVersionComparison> applicationVersionComparator,
                                SUStandardVersionComparator standardVersionComparator,
                                std::shared_ptr<const HostSystem> host = HostSystem::running());

    const std::string& hostVersion() const { return hostVersion_; }

    // The critical map holds the critical-update element's attributes, so its values are always texts.
    SPUAppcastItemState resolveState(const std::optional<StringSet>& informationalUpdateVersions,
                                     const std::optional<std::string>& minimumUpdateVersion,
                                     const std::optional<std::string>& minimumOperatingSystemVersion,
                                     const std::optional<std::string>& maximumOperatingSystemVersion,
                                     const std::optional<std::string>& minimumAutoupdateVersion,
                                     const std::optional<StringMap>& criticalUpdateDictionary,
                                     const StringSet& hardwareRequirements) const;

  private:
    std::string hostVersion_;
    std::shared_ptr<const SUVersionComparison> applicationVersionComparator_;
    SUStandardVersionComparator standardVersionComparator_;
    std::shared_ptr<const HostSystem> host_;
};

}  // namespace tavit::common::appcast
