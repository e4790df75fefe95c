/*
 * Weighs the limits an item lists against this host and returns the answers as one state. App
 * versions go through the comparator passed in, system versions through the standard one. An
 * absent or empty version limit restricts nothing. Resolving changes no member.
 */
#include "tavit/common/appcast/SPUAppcastItemStateResolver.h"

#include <stdexcept>

namespace tavit::common::appcast {

namespace {

bool given(const std::optional<std::string>& limit) {
    return limit && !limit->empty();
}

}  // namespace

SPUAppcastItemStateResolver::SPUAppcastItemStateResolver(
    std::string hostVersion, std::shared_ptr<const SUVersionComparison> applicationVersionComparator,
    SUStandardVersionComparator standardVersionComparator, std::shared_ptr<const HostSystem> host)
    : hostVersion_(std::move(hostVersion)),
      applicationVersionComparator_(std::move(applicationVersionComparator)),
      standardVersionComparator_(standardVersionComparator),
      host_(std::move(host)) {
    // Checked on the members, as the parameters have been moved from; resolveState dereferences
    // both without a check.
    if (!applicationVersionComparator_ || !host_) {
        throw std::invalid_argument("SPUAppcastItemStateResolver needs a comparator and a host");
    }
}

SPUAppcastItemState SPUAppcastItemStateResolver::resolveState(
    const std::optional<StringSet>& informationalUpdateVersions,
    const std::optional<std::string>& minimumUpdateVersion,
    const std::optional<std::string>& minimumOperatingSystemVersion,
    const std::optional<std::string>& maximumOperatingSystemVersion,
    const std::optional<std::string>& minimumAutoupdateVersion,
    const std::optional<StringMap>& criticalUpdateDictionary, const StringSet& hardwareRequirements) const {
    const SUVersionComparison& app = *applicationVersionComparator_;
    const SUStandardVersionComparator& standard = standardVersionComparator_;
    const std::string& host = hostVersion_;
    const auto older = ComparisonResult::orderedAscending;
    const auto newer = ComparisonResult::orderedDescending;

    bool informationalUpdate = false;
    if (informationalUpdateVersions) {
        // An empty set applies to every host version. A plain entry has to equal the host version
        // as text.
        if (informationalUpdateVersions->empty() || informationalUpdateVersions->contains(host)) {
            informationalUpdate = true;
        } else {
            for (const std::string& entry : *informationalUpdateVersions) {
                // An entry "<2.0" covers the hosts older than 2.0: a host at 1.9 matches, one at
                // 2.0 does not.
                if (entry.starts_with('<') && app.compareVersion(host, entry.substr(1)) == older) {
                    informationalUpdate = true;
                    break;
                }
            }
        }
    }

    // The limit itself is allowed: with a minimum of 1.5, a host at 1.5 passes and one at 1.4
    // fails.
    const bool minimumUpdateVersionIsOK =
        !given(minimumUpdateVersion) || app.compareVersion(*minimumUpdateVersion, host) != newer;

    std::string os_version;
    // The host is asked for its version only when a limit will be compared with it.
    if (given(minimumOperatingSystemVersion) || given(maximumOperatingSystemVersion)) {
        os_version = host_->os_version_text();
    }
    const bool minimumOperatingSystemVersionIsOK =
        !given(minimumOperatingSystemVersion) ||
        standard.compareVersion(*minimumOperatingSystemVersion, os_version) != newer;
    const bool maximumOperatingSystemVersionIsOK =
        !given(maximumOperatingSystemVersion) ||
        standard.compareVersion(*maximumOperatingSystemVersion, os_version) != older;

    // With a limit of 2.0, a host at 1.9 faces a major upgrade and one at 2.0 does not.
    const bool majorUpgrade =
        given(minimumAutoupdateVersion) && app.compareVersion(host, *minimumAutoupdateVersion) == older;

    bool criticalUpdate = false;
    if (criticalUpdateDictionary) {
        const std::string* version = lookup(*criticalUpdateDictionary, "sparkle:version");
        // Without a version the update is critical for every host, otherwise only for hosts older
        // than that version.
        criticalUpdate = version == nullptr || app.compareVersion(host, *version) == older;
    }

    // A minimum system of 27.0 or later requires arm64 even when the item does not list it.
    const bool arm64Required = (given(minimumOperatingSystemVersion) &&
                                standard.compareVersion(*minimumOperatingSystemVersion, "27.0") != older) ||
                               hardwareRequirements.contains("arm64");
    // Only a host known to be intel fails; translated and unknown ones pass.
    const bool arm64HardwareRequirementIsOK = !arm64Required || host_->host_kind() != HostKind::intel;

    return SPUAppcastItemState(majorUpgrade, criticalUpdate, informationalUpdate, minimumUpdateVersionIsOK,
                               minimumOperatingSystemVersionIsOK, maximumOperatingSystemVersionIsOK,
                               arm64HardwareRequirementIsOK);
}

}  // namespace tavit::common::appcast
