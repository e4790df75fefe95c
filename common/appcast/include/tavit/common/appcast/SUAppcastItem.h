// One update offered by an appcast feed, built from the item dictionary of one feed item. Construction
// deduces what the feed leaves out, resolves and checks links, computes the item's state and refuses an
// unusable feed item with an AppcastItemError as its result; a built item never changes.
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
#include "tavit/result/Result.h"
#include "tavit/url/Url.h"

namespace tavit::common::appcast {

namespace detail {

// An optional value that most items leave out, held on the heap only when present: an absent one costs a
// pointer instead of the value's whole size.
template <typename T>
class RareOptional {
  public:
    RareOptional() = default;
    RareOptional& operator=(std::optional<T> value) {
        box_ = value ? std::make_unique<const std::optional<T>>(std::move(value)) : nullptr;
        return *this;
    }
    const std::optional<T>& get() const {
        static const std::optional<T> none;
        return box_ ? *box_ : none;
    }
    explicit operator bool() const { return box_ != nullptr; }
    const T* operator->() const { return &**box_; }

  private:
    std::unique_ptr<const std::optional<T>> box_;
};

}  // namespace detail

class SUAppcastItem {
  public:
    using URL = platform::url::Url;
    using Date = std::chrono::system_clock::time_point;

    using Built = platform::Result<SUAppcastItem, AppcastItemError>;

    // Status skipped, links checked as for a feed without a signature check.
    static Built fromDictionary(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                                const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                                const std::optional<SPUAppcastItemState>& resolvedState);
    // With the outcome of the feed's signature check.
    static Built fromDictionary(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                                const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                                const std::optional<SPUAppcastItemState>& resolvedState,
                                SPUAppcastSigningValidationStatus signingValidationStatus);
    // The one both call; the feed reader calls it with its own status and mode, and hands over the
    // dictionary it built.
    static Built fromDictionary(ItemDictionary dictionary, const std::optional<URL>& relativeTo,
                                const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                                const std::optional<SPUAppcastItemState>& resolvedState,
                                SPUAppcastSigningValidationStatus signingValidationStatus,
                                bool hasSigningValidationStatus);

    const std::string& versionString() const { return fields_->versionString; }
    const std::string& displayVersionString() const { return fields_->displayVersionString; }
    const std::optional<URL>& fileURL() const { return fields_->fileURL.get(); }
    std::int64_t contentLength() const { return fields_->contentLength; }
    const std::optional<SUSignatures>& signatures() const { return fields_->signatures.get(); }
    const std::optional<URL>& infoURL() const { return fields_->infoURL.get(); }
    const std::optional<std::string>& title() const { return fields_->title; }
    const std::optional<std::string>& dateString() const { return fields_->dateString; }
    const std::optional<Date>& date() const { return fields_->date; }
    const std::optional<URL>& releaseNotesURL() const { return fields_->releaseNotesURL.get(); }
    const std::optional<std::string>& itemDescription() const { return fields_->itemDescription; }
    const std::optional<std::string>& itemDescriptionFormat() const { return fields_->itemDescriptionFormat; }
    const std::optional<URL>& fullReleaseNotesURL() const { return fields_->fullReleaseNotesURL.get(); }
    const std::optional<std::string>& minimumSystemVersion() const { return fields_->minimumSystemVersion; }
    const std::optional<std::string>& minimumUpdateVersion() const { return fields_->minimumUpdateVersion; }
    const std::optional<std::string>& maximumSystemVersion() const { return fields_->maximumSystemVersion; }
    const StringSet& hardwareRequirements() const { return fields_->hardwareRequirements; }
    const std::optional<std::string>& channel() const { return fields_->channel; }
    const std::string& installationType() const { return fields_->installationType; }
    const std::optional<std::int64_t>& phasedRolloutInterval() const {
        return fields_->phasedRolloutInterval;
    }
    SPUAppcastSigningValidationStatus signingValidationStatus() const {
        return fields_->signingValidationStatus;
    }
    const std::optional<std::string>& minimumAutoupdateVersion() const {
        return fields_->minimumAutoupdateVersion.get();
    }
    const std::optional<std::string>& ignoreSkippedUpgradesBelowVersion() const {
        return fields_->ignoreSkippedUpgradesBelowVersion.get();
    }
    const std::optional<std::string>& osString() const { return fields_->osString; }
    const std::map<std::string, SUAppcastItem>& deltaUpdates() const;
    const std::optional<std::int64_t>& deltaFromSparkleExecutableSize() const {
        return fields_->deltaFromSparkleExecutableSize;
    }
    const std::optional<StringSet>& deltaFromSparkleLocales() const {
        return fields_->deltaFromSparkleLocales.get();
    }
    const ItemDictionary& propertiesDictionary() const { return fields_->propertiesDictionary; }

    // Read by the predicates and by tests.
    const std::optional<SPUAppcastItemState>& _state() const { return fields_->state; }
    bool _hasCriticalInformation() const { return fields_->hasCriticalInformation; }
    const std::optional<StringSet>& _informationalUpdateVersions() const {
        return fields_->informationalUpdateVersions.get();
    }
    const std::optional<SUSignatures>& releaseNotesSignatures() const {
        return fields_->releaseNotesSignatures.get();
    }
    std::int64_t releaseNotesContentLength() const { return fields_->releaseNotesContentLength; }
    // The enclosure's map in the item's dictionary (empty without one), valid as long as the item.
    ItemDictionary::TextMap rssEnclosure() const;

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
    // What an item holds, built once by construction and never changed after it: copies of an item (every
    // filtering of a feed makes some) share it, and an item itself is one pointer, so that a feed of
    // thousands of items costs little more than its items' own values.
    struct Fields {
        Fields() = default;
        // Shared by the copies of an item: never copied.
        Fields(const Fields&) = delete;
        Fields& operator=(const Fields&) = delete;

        std::string versionString;
        std::string displayVersionString;
        detail::RareOptional<URL> fileURL;
        std::int64_t contentLength = 0;
        detail::RareOptional<SUSignatures> signatures;
        detail::RareOptional<URL> infoURL;
        std::optional<std::string> title;
        std::optional<std::string> dateString;
        std::optional<Date> date;
        detail::RareOptional<URL> releaseNotesURL;
        std::optional<std::string> itemDescription;
        std::optional<std::string> itemDescriptionFormat;
        detail::RareOptional<URL> fullReleaseNotesURL;
        std::optional<std::string> minimumSystemVersion;
        std::optional<std::string> minimumUpdateVersion;
        std::optional<std::string> maximumSystemVersion;
        StringSet hardwareRequirements;
        std::optional<std::string> channel;
        std::string installationType;
        std::optional<std::int64_t> phasedRolloutInterval;
        SPUAppcastSigningValidationStatus signingValidationStatus =
            SPUAppcastSigningValidationStatus::skipped;
        detail::RareOptional<std::string> minimumAutoupdateVersion;
        detail::RareOptional<std::string> ignoreSkippedUpgradesBelowVersion;
        std::optional<std::string> osString;
        // Items of this same type; null when there are none.
        std::shared_ptr<const std::map<std::string, SUAppcastItem>> deltaUpdates;
        std::optional<std::int64_t> deltaFromSparkleExecutableSize;
        detail::RareOptional<StringSet> deltaFromSparkleLocales;
        ItemDictionary propertiesDictionary;
        std::optional<SPUAppcastItemState> state;
        bool hasCriticalInformation = false;
        detail::RareOptional<StringSet> informationalUpdateVersions;
        detail::RareOptional<SUSignatures> releaseNotesSignatures;
        std::int64_t releaseNotesContentLength = 0;
        // Whether that enclosure lists sparkle:deltaFrom, asked by every filtering of a feed.
        bool deltaEnclosure = false;
    };

    // The steps of construction, each with the failure it can refuse the item with.
    class Reading;

    explicit SUAppcastItem(std::shared_ptr<const Fields> fields) : fields_(std::move(fields)) {}

    // Never null.
    std::shared_ptr<const Fields> fields_;
};

}  // namespace tavit::common::appcast
