#include "tavit/common/appcast/SUAppcastItem.h"

#include <algorithm>

#include "TextRules.h"

namespace tavit::common::appcast {

namespace {

using URL = SUAppcastItem::URL;
using Case = AppcastItemError::Case;

constexpr const char* kMissingVersion =
    "Appcast feed item lacks <version> element and version could not be deduced.";
constexpr std::size_t kMaximumDeltaLocales = 15;

// A link that the updater may open or download: http or https in any case.
bool isWebURL(const std::optional<URL>& url) {
    return url && (url->has_scheme("http") || url->has_scheme("https"));
}

std::optional<std::string> text(const ItemDictionary& dictionary, std::string_view key) {
    const std::string* value = lookup<std::string>(dictionary, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::string> text(const StringMap* map, std::string_view key) {
    if (map == nullptr) {
        return std::nullopt;
    }
    const std::string* value = lookup(*map, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::string replaceBlanks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

SUAppcastItem::SUAppcastItem(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                             const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                             const std::optional<SPUAppcastItemState>& resolvedState)
    : SUAppcastItem(dictionary, relativeTo, stateResolver, resolvedState,
                    SPUAppcastSigningValidationStatus::skipped, false) {}

SUAppcastItem::SUAppcastItem(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                             const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                             const std::optional<SPUAppcastItemState>& resolvedState,
                             SPUAppcastSigningValidationStatus signingValidationStatus)
    : SUAppcastItem(dictionary, relativeTo, stateResolver, resolvedState, signingValidationStatus, true) {}

SUAppcastItem::SUAppcastItem(const ItemDictionary& dictionary, const std::optional<URL>& relativeTo,
                             const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                             const std::optional<SPUAppcastItemState>& resolvedState,
                             SPUAppcastSigningValidationStatus signingValidationStatus,
                             bool hasSigningValidationStatus) {
    // 1 to 3.
    propertiesDictionary_ = std::make_shared<const ItemDictionary>(dictionary);
    signingValidationStatus_ = signingValidationStatus;
    title_ = text(dictionary, "title");
    const StringMap* enclosure = lookup<StringMap>(dictionary, "enclosure");
    if (enclosure != nullptr) {
        rssEnclosure_ = *enclosure;
    }

    // 4. The version, deduced from the download's file name only when the feed was not checked at all.
    bool distrusted = false;
    std::string rawVersion;
    if (auto found = text(enclosure, "sparkle:version") ? text(enclosure, "sparkle:version")
                                                        : text(dictionary, "sparkle:version")) {
        rawVersion = *found;
        if (signingValidationStatus == SPUAppcastSigningValidationStatus::failed) {
            distrusted = true;
            versionString_ = shortenDistrustedVersion(rawVersion);
        } else {
            versionString_ = rawVersion;
        }
    } else {
        if (signingValidationStatus != SPUAppcastSigningValidationStatus::skipped) {
            throw AppcastItemError(Case::missingVersion, kMissingVersion);
        }
        const auto url = text(enclosure, "url");
        const auto underscore = url ? url->rfind('_') : std::string::npos;
        if (underscore == std::string::npos) {
            throw AppcastItemError(Case::missingVersion, kMissingVersion);
        }
        rawVersion = deletingPathExtension(std::string_view(*url).substr(underscore + 1));
        versionString_ = rawVersion;
    }

    // 5, 6.
    dateString_ = text(dictionary, "pubDate");
    if (!distrusted) {
        if (const StringMap* description = lookup<StringMap>(dictionary, "description")) {
            if (auto content = text(description, "content")) {
                itemDescription_ = std::move(content);
                const auto format = text(description, "format");
                const std::string lowered = format ? lowercase(*format) : std::string();
                itemDescriptionFormat_ =
                    lowered == "plain-text" || lowered == "markdown" || lowered == "html" ? lowered : "html";
            }
        } else if (auto description = text(dictionary, "description")) {
            itemDescription_ = std::move(description);
            itemDescriptionFormat_ = "html";
        }
    }

    // 7. The info link.
    std::optional<URL> infoLink;
    if (const auto link = text(dictionary, "link")) {
        auto url = URL::resolve(*link, relativeTo);
        if (hasSigningValidationStatus) {
            if (isWebURL(url)) {
                infoLink = std::move(url);
            }
        } else {
            if (!url) {
                throw AppcastItemError(Case::invalidInfoLink, "Info link is not a valid URL value.");
            }
            if (url->scheme() != "https") {
                throw AppcastItemError(Case::invalidInfoLink, "Info link is not using secure HTTPS scheme.");
            }
            infoLink = std::move(url);
        }
    }

    // 8.
    if (infoLink) {
        if (enclosure == nullptr) {
            informationalUpdateVersions_ = StringSet{};
        } else if (const StringSet* versions = lookup<StringSet>(dictionary, "sparkle:informationalUpdate")) {
            informationalUpdateVersions_ = *versions;
        }
    }

    // 9, 10. The download.
    std::int64_t declaredLength = 0;
    if (const auto url = text(enclosure, "url")) {
        if (const auto length = text(enclosure, "length")) {
            declaredLength = lenientInt64(*length);
        }
        if (hasSigningValidationStatus) {
            auto resolved = URL::resolve(replaceBlanks(*url), relativeTo);
            if (!isWebURL(resolved)) {
                throw AppcastItemError(Case::invalidFileLink,
                                       "File URLs must have a http or https URL scheme.");
            }
            fileURL_ = std::move(resolved);
        } else {
            fileURL_ = URL::resolve(*url, relativeTo);
        }
    }
    if (!infoLink && !fileURL_) {
        throw AppcastItemError(
            Case::missingEnclosureOrInfoLink,
            "Appcast feed item must include either a <link> or an <enclosure url> element.");
    }

    // 11 to 16.
    contentLength_ = std::max<std::int64_t>(declaredLength, 0);
    if (enclosure != nullptr) {
        osString_ = text(enclosure, "sparkle:os");
        signatures_ =
            SUSignatures(text(enclosure, "sparkle:edSignature"), text(enclosure, "sparkle:dsaSignature"));
    }
    minimumSystemVersion_ = text(dictionary, "sparkle:minimumSystemVersion");
    minimumUpdateVersion_ = text(dictionary, "sparkle:minimumUpdateVersion");
    maximumSystemVersion_ = text(dictionary, "sparkle:maximumSystemVersion");
    minimumAutoupdateVersion_ = text(dictionary, "sparkle:minimumAutoupdateVersion");
    if (const auto requirements = text(dictionary, "sparkle:hardwareRequirements")) {
        hardwareRequirements_ = splitHardwareRequirements(*requirements);
    }
    ignoreSkippedUpgradesBelowVersion_ = text(dictionary, "sparkle:ignoreSkippedUpgradesBelowVersion");
    if (auto channel = text(dictionary, "sparkle:channel");
        channel && !channel->empty() && isAllowedChannelName(*channel)) {
        channel_ = std::move(channel);
    }

    // 17. A distrusted feed cannot force an update on anyone.
    std::optional<StringMap> criticalUpdate;
    if (!distrusted) {
        if (const StringMap* critical = lookup<StringMap>(dictionary, "sparkle:criticalUpdate")) {
            hasCriticalInformation_ = true;
            criticalUpdate = *critical;
        } else if (const StringList* tags = lookup<StringList>(dictionary, "sparkle:tags");
                   tags != nullptr &&
                   std::find(tags->begin(), tags->end(), "sparkle:criticalUpdate") != tags->end()) {
            hasCriticalInformation_ = true;
            criticalUpdate = StringMap{};
        }
    }

    // 18, 19.
    if (stateResolver) {
        state_ = stateResolver->resolveState(
            informationalUpdateVersions_, minimumUpdateVersion_, minimumSystemVersion_, maximumSystemVersion_,
            minimumAutoupdateVersion_, criticalUpdate, hardwareRequirements_);
    } else {
        state_ = resolvedState;
    }
    if (!distrusted) {
        infoURL_ = infoLink;
    }

    // 20, 21.
    if (const auto interval = text(dictionary, "sparkle:phasedRolloutInterval")) {
        phasedRolloutInterval_ = lenientInt64(*interval);
    }
    if (auto shortVersion = text(enclosure, "sparkle:shortVersionString")
                                ? text(enclosure, "sparkle:shortVersionString")
                                : text(dictionary, "sparkle:shortVersionString")) {
        displayVersionString_ = distrusted ? shortenDistrustedVersion(*shortVersion) : *shortVersion;
    } else {
        displayVersionString_ = versionString_;
    }

    // 22, 23. Release notes, none of them from a distrusted feed.
    if (!distrusted) {
        const StringMap* notesMap = lookup<StringMap>(dictionary, "sparkle:releaseNotesLink");
        const std::optional<std::string> notesLink =
            notesMap != nullptr ? text(notesMap, "content") : text(dictionary, "sparkle:releaseNotesLink");
        if (notesLink) {
            auto url = URL::resolve(*notesLink, relativeTo);
            if (!hasSigningValidationStatus || isWebURL(url)) {
                releaseNotesURL_ = std::move(url);
            }
        } else if (itemDescription_) {
            const bool plainHttp = hasSigningValidationStatus || notesMap != nullptr;
            if (itemDescription_->starts_with("https://") ||
                (plainHttp && itemDescription_->starts_with("http://"))) {
                releaseNotesURL_ = URL::parse(*itemDescription_);
            }
        }
        std::int64_t notesLength = 0;
        if (notesMap != nullptr) {
            releaseNotesSignatures_ = SUSignatures(text(notesMap, "sparkle:edSignature"), std::nullopt);
            if (const auto length = text(notesMap, "length")) {
                notesLength = lenientInt64(*length);
            }
        }
        releaseNotesContentLength_ = std::max<std::int64_t>(notesLength, 0);

        if (const auto fullNotes = text(dictionary, "sparkle:fullReleaseNotesLink")) {
            auto url = URL::resolve(*fullNotes, relativeTo);
            if (!hasSigningValidationStatus || isWebURL(url)) {
                fullReleaseNotesURL_ = std::move(url);
            }
        }
    }

    // 24, 25.
    if (dateString_) {
        date_ = parseFeedDate(*dateString_);
    }
    if (const auto installationType = text(enclosure, "sparkle:installationType")) {
        if (*installationType != "application" && *installationType != "package") {
            throw AppcastItemError(Case::invalidInstallationType,
                                   "Feed item's enclosure has invalid sparkle:installationType value '" +
                                       *installationType + "'.");
        }
        installationType_ = *installationType;
    } else {
        const std::string extension = fileURL_ ? fileURL_->path_extension() : std::string();
        installationType_ = extension == "pkg" || extension == "mpkg" ? "package" : "application";
    }

    // 26. Deltas: a broken one is left out, a later one for the same version replaces an earlier one.
    auto deltas = std::make_shared<std::map<std::string, SUAppcastItem>>();
    if (const MapList* deltaMaps = lookup<MapList>(dictionary, "sparkle:deltas")) {
        for (const StringMap& delta : *deltaMaps) {
            const auto from = text(&delta, "sparkle:deltaFrom");
            if (!from) {
                continue;
            }
            ItemDictionary deltaDictionary = dictionary;
            deltaDictionary.erase("sparkle:deltas");
            deltaDictionary["sparkle:version"] = rawVersion;
            deltaDictionary["enclosure"] = delta;
            try {
                SUAppcastItem item(deltaDictionary, relativeTo, std::nullopt, state_, signingValidationStatus,
                                   hasSigningValidationStatus);
                deltas->insert_or_assign(*from, std::move(item));
            } catch (const AppcastItemError&) {
            }
        }
    }
    deltaUpdates_ = std::move(deltas);

    // 27, 28.
    if (const auto size = text(enclosure, "sparkle:deltaFromSparkleExecutableSize")) {
        if (const std::int64_t value = lenientInt64(*size); value >= 1) {
            deltaFromSparkleExecutableSize_ = value;
        }
    }
    if (const auto locales = text(enclosure, "sparkle:deltaFromSparkleLocales")) {
        StringSet set;
        std::size_t counted = 0;
        std::string_view rest = *locales;
        while (counted < kMaximumDeltaLocales) {
            const auto comma = rest.find(',');
            const std::string_view piece = rest.substr(0, comma);
            if (!piece.empty() && piece.find_first_of("./") == std::string_view::npos) {
                set.emplace(piece);
                ++counted;
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        deltaFromSparkleLocales_ = std::move(set);
    }

    // 29.
    if (distrusted) {
        if (isInformationOnlyUpdate()) {
            throw AppcastItemError(
                Case::informationalUpdateRejected,
                "Informational update is rejected because signing validation on feed failed.");
        }
    }
}

const ItemDictionary& SUAppcastItem::propertiesDictionary() const {
    static const ItemDictionary none;
    return propertiesDictionary_ ? *propertiesDictionary_ : none;
}

const std::map<std::string, SUAppcastItem>& SUAppcastItem::deltaUpdates() const {
    static const std::map<std::string, SUAppcastItem> none;
    return deltaUpdates_ ? *deltaUpdates_ : none;
}

bool SUAppcastItem::operator==(const SUAppcastItem& other) const {
    return propertiesDictionary() == other.propertiesDictionary() && fileURL_ == other.fileURL_ &&
           infoURL_ == other.infoURL_ && releaseNotesURL_ == other.releaseNotesURL_ &&
           fullReleaseNotesURL_ == other.fullReleaseNotesURL_ && state_ == other.state_ &&
           deltaUpdates() == other.deltaUpdates() && signatures_ == other.signatures_ &&
           releaseNotesSignatures_ == other.releaseNotesSignatures_ &&
           releaseNotesContentLength_ == other.releaseNotesContentLength_ &&
           signingValidationStatus_ == other.signingValidationStatus_;
}

bool SUAppcastItem::isCriticalUpdate() const {
    return state_ ? state_->criticalUpdate() : hasCriticalInformation_;
}

bool SUAppcastItem::minimumOperatingSystemVersionIsOK() const {
    return state_ ? state_->minimumOperatingSystemVersionIsOK() : true;
}

bool SUAppcastItem::maximumOperatingSystemVersionIsOK() const {
    return state_ ? state_->maximumOperatingSystemVersionIsOK() : true;
}

bool SUAppcastItem::arm64HardwareRequirementIsOK() const {
    return state_ ? state_->arm64HardwareRequirementIsOK() : true;
}

bool SUAppcastItem::isMajorUpgrade() const {
    return state_ ? state_->majorUpgrade() : false;
}

bool SUAppcastItem::isMacOsUpdate() const {
    return !osString_ || *osString_ == "macos";
}

bool SUAppcastItem::isDeltaUpdate() const {
    return rssEnclosure_.contains("sparkle:deltaFrom");
}

bool SUAppcastItem::minimumUpdateVersionIsOK() const {
    return state_ ? state_->minimumUpdateVersionIsOK() : true;
}

bool SUAppcastItem::isInformationOnlyUpdate() const {
    return state_ ? state_->informationalUpdate()
                  : informationalUpdateVersions_ && informationalUpdateVersions_->empty();
}

SUAppcastItem SUAppcastItem::empty() {
    static const SUAppcastItem instance = [] {
        SUAppcastItem item;
        item.informationalUpdateVersions_ = StringSet{};
        return item;
    }();
    return instance;
}

bool SUAppcastItem::isAllowedChannelCharacter(char32_t scalar) {
    return appcast::isAllowedChannelCharacter(scalar);
}

std::string SUAppcastItem::sanitizeChannelName(std::string_view name) {
    return sanitizeChannel(name);
}

}  // namespace tavit::common::appcast
