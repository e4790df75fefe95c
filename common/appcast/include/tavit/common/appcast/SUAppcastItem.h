// One update offered by an appcast feed, built from the item dictionary of one feed item. Construction
// deduces what the feed leaves out, resolves and checks links, computes the item's state and refuses an
// unusable feed item with an AppcastItemError; a built item never changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavit/common/appcast/AppcastItemError.h"
#include "tavit/common/appcast/AppcastValue.h"
#include "tavit/common/appcast/SPUAppcastItemState.h"
#include "tavit/common/appcast/SPUAppcastItemStateResolver.h"
#include "tavit/common/appcast/SPUAppcastSigningValidationStatus.h"
#include "tavit/common/appcast/SUSignatures.h"
#include "tavit/url/Url.h"

namespace tavit::common::appcast {

class SUAppcastItem {
  public:
    using URL = platform::url::Url;
    using Date = std::chrono::system_clock::time_point;

    // Status skipped, links checked as for a feed without a signature check.
    SUAppcastItem(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                  const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                  const std::optional<SPUAppcastItemState>& resolvedState);
    // With the outcome of the feed's signature check.
    SUAppcastItem(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                  const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                  const std::optional<SPUAppcastItemState>& resolvedState,
                  SPUAppcastSigningValidationStatus signingValidationStatus);
    // The one both delegate to; the feed reader calls it with its own status and mode.
    SUAppcastItem(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                  const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                  const std::optional<SPUAppcastItemState>& resolvedState,
                  SPUAppcastSigningValidationStatus signingValidationStatus, bool hasSigningValidationStatus);

    const std::string& versionString() const { return versionString_; }
    const std::string& displayVersionString() const { return displayVersionString_; }
    const std::optional<URL>& fileURL() const { return fileURL_; }
    std::int64_t contentLength() const { return contentLength_; }
    const std::optional<SUSignatures>& signatures() const { return signatures_; }
    const std::optional<URL>& infoURL() const { return infoURL_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& dateString() const { return dateString_; }
    const std::optional<Date>& date() const { return date_; }
    const std::optional<URL>& releaseNotesURL() const { return releaseNotesURL_; }
    const std::optional<std::string>& itemDescription() const { return itemDescription_; }
    const std::optional<std::string>& itemDescriptionFormat() const { return itemDescriptionFormat_; }
    const std::optional<URL>& fullReleaseNotesURL() const { return fullReleaseNotesURL_; }
    const std::optional<std::string>& minimumSystemVersion() const { return minimumSystemVersion_; }
    const std::optional<std::string>& minimumUpdateVersion() const { return minimumUpdateVersion_; }
    const std::optional<std::string>& maximumSystemVersion() const { return maximumSystemVersion_; }
    const StringSet& hardwareRequirements() const { return hardwareRequirements_; }
    const std::optional<std::string>& channel() const { return channel_; }
    const std::string& installationType() const { return installationType_; }
    const std::optional<std::int64_t>& phasedRolloutInterval() const { return phasedRolloutInterval_; }
    SPUAppcastSigningValidationStatus signingValidationStatus() const { return signingValidationStatus_; }
    const std::optional<std::string>& minimumAutoupdateVersion() const { return minimumAutoupdateVersion_; }
    const std::optional<std::string>& ignoreSkippedUpgradesBelowVersion() const {
        return ignoreSkippedUpgradesBelowVersion_;
    }
    const std::optional<std::string>& osString() const { return osString_; }
    const std::map<std::string, SUAppcastItem>& deltaUpdates() const;
    const std::optional<std::int64_t>& deltaFromSparkleExecutableSize() const {
        return deltaFromSparkleExecutableSize_;
    }
    const std::optional<StringSet>& deltaFromSparkleLocales() const { return deltaFromSparkleLocales_; }
    const ItemDictionary& propertiesDictionary() const;

    // Read by the predicates and by tests.
    const std::optional<SPUAppcastItemState>& _state() const { return state_; }
    bool _hasCriticalInformation() const { return hasCriticalInformation_; }
    const std::optional<StringSet>& _informationalUpdateVersions() const {
        return informationalUpdateVersions_;
    }
    const std::optional<SUSignatures>& releaseNotesSignatures() const { return releaseNotesSignatures_; }
    std::int64_t releaseNotesContentLength() const { return releaseNotesContentLength_; }
    const StringMap& rssEnclosure() const { return rssEnclosure_; }

    bool operator==(const SUAppcastItem& other) const;

    // What selection asks of an item: from its state when it has one, else defaults that let it fit
    // every system, hardware and installed version.
    bool isCriticalUpdate() const;
    bool minimumOperatingSystemVersionIsOK() const;
    bool maximumOperatingSystemVersionIsOK() const;
    bool arm64HardwareRequirementIsOK() const;
    bool isMajorUpgrade() const;
    bool isMacOsUpdate() const;
    bool isDeltaUpdate() const;
    bool minimumUpdateVersionIsOK() const;
    bool isInformationOnlyUpdate() const;

    // An item with every text empty and nothing else; information-only.
    static SUAppcastItem empty();
    // Letters, marks, numbers, "_", "." and "-".
    static bool isAllowedChannelCharacter(char32_t scalar);
    // Each scalar outside the allowed characters becomes "__".
    static std::string sanitizeChannelName(std::string_view name);

  private:
    SUAppcastItem() = default;

    std::string versionString_;
    std::string displayVersionString_;
    std::optional<URL> fileURL_;
    std::int64_t contentLength_ = 0;
    std::optional<SUSignatures> signatures_;
    std::optional<URL> infoURL_;
    std::optional<std::string> title_;
    std::optional<std::string> dateString_;
    std::optional<Date> date_;
    std::optional<URL> releaseNotesURL_;
    std::optional<std::string> itemDescription_;
    std::optional<std::string> itemDescriptionFormat_;
    std::optional<URL> fullReleaseNotesURL_;
    std::optional<std::string> minimumSystemVersion_;
    std::optional<std::string> minimumUpdateVersion_;
    std::optional<std::string> maximumSystemVersion_;
    StringSet hardwareRequirements_;
    std::optional<std::string> channel_;
    std::string installationType_;
    std::optional<std::int64_t> phasedRolloutInterval_;
    SPUAppcastSigningValidationStatus signingValidationStatus_ = SPUAppcastSigningValidationStatus::skipped;
    std::optional<std::string> minimumAutoupdateVersion_;
    std::optional<std::string> ignoreSkippedUpgradesBelowVersion_;
    std::optional<std::string> osString_;
    // Shared, never changed after construction: an item holds items of its own type.
    std::shared_ptr<const std::map<std::string, SUAppcastItem>> deltaUpdates_;
    std::optional<std::int64_t> deltaFromSparkleExecutableSize_;
    std::optional<StringSet> deltaFromSparkleLocales_;
    // Shared between copies: items are copied on every filtering of a feed, and never change.
    std::shared_ptr<const ItemDictionary> propertiesDictionary_;
    std::optional<SPUAppcastItemState> state_;
    bool hasCriticalInformation_ = false;
    std::optional<StringSet> informationalUpdateVersions_;
    std::optional<SUSignatures> releaseNotesSignatures_;
    std::int64_t releaseNotesContentLength_ = 0;
    StringMap rssEnclosure_;
};

}  // namespace tavit::common::appcast
