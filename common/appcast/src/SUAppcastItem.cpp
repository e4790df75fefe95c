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

SUAppcastItem::SUAppcastItem(ItemDictionary properties, const std::optional<URL>& relativeTo,
                             const std::optional<SPUAppcastItemStateResolver>& stateResolver,
                             const std::optional<SPUAppcastItemState>& resolvedState,
                             SPUAppcastSigningValidationStatus signingValidationStatus,
                             bool hasSigningValidationStatus) {
    auto fields = std::make_shared<Fields>();
    Fields& f = *fields;
    // 1 to 3.
    f.propertiesDictionary = std::move(properties);
    const ItemDictionary& dictionary = f.propertiesDictionary;
    f.signingValidationStatus = signingValidationStatus;
    f.title = text(dictionary, "title");
    const StringMap* enclosure = lookup<StringMap>(dictionary, "enclosure");
    f.rssEnclosure = enclosure;

    // 4. The version, deduced from the download's file name only when the feed was not checked at all.
    bool distrusted = false;
    std::string rawVersion;
    if (auto found = text(enclosure, "sparkle:version") ? text(enclosure, "sparkle:version")
                                                        : text(dictionary, "sparkle:version")) {
        rawVersion = *found;
        if (signingValidationStatus == SPUAppcastSigningValidationStatus::failed) {
            distrusted = true;
            f.versionString = shortenDistrustedVersion(rawVersion);
        } else {
            f.versionString = rawVersion;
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
        f.versionString = rawVersion;
    }

    // 5, 6.
    f.dateString = text(dictionary, "pubDate");
    if (!distrusted) {
        if (const StringMap* description = lookup<StringMap>(dictionary, "description")) {
            if (auto content = text(description, "content")) {
                f.itemDescription = std::move(content);
                const auto format = text(description, "format");
                const std::string lowered = format ? lowercase(*format) : std::string();
                f.itemDescriptionFormat =
                    lowered == "plain-text" || lowered == "markdown" || lowered == "html" ? lowered : "html";
            }
        } else if (auto description = text(dictionary, "description")) {
            f.itemDescription = std::move(description);
            f.itemDescriptionFormat = "html";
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
            f.informationalUpdateVersions = StringSet{};
        } else if (const StringSet* versions = lookup<StringSet>(dictionary, "sparkle:informationalUpdate")) {
            f.informationalUpdateVersions = *versions;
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
            f.fileURL = std::move(resolved);
        } else {
            f.fileURL = URL::resolve(*url, relativeTo);
        }
    }
    if (!infoLink && !f.fileURL) {
        throw AppcastItemError(
            Case::missingEnclosureOrInfoLink,
            "Appcast feed item must include either a <link> or an <enclosure url> element.");
    }

    // 11 to 16.
    f.contentLength = std::max<std::int64_t>(declaredLength, 0);
    if (enclosure != nullptr) {
        f.osString = text(enclosure, "sparkle:os");
        f.signatures =
            SUSignatures(text(enclosure, "sparkle:edSignature"), text(enclosure, "sparkle:dsaSignature"));
    }
    f.minimumSystemVersion = text(dictionary, "sparkle:minimumSystemVersion");
    f.minimumUpdateVersion = text(dictionary, "sparkle:minimumUpdateVersion");
    f.maximumSystemVersion = text(dictionary, "sparkle:maximumSystemVersion");
    f.minimumAutoupdateVersion = text(dictionary, "sparkle:minimumAutoupdateVersion");
    if (const auto requirements = text(dictionary, "sparkle:hardwareRequirements")) {
        f.hardwareRequirements = splitHardwareRequirements(*requirements);
    }
    f.ignoreSkippedUpgradesBelowVersion = text(dictionary, "sparkle:ignoreSkippedUpgradesBelowVersion");
    if (auto channel = text(dictionary, "sparkle:channel");
        channel && !channel->empty() && isAllowedChannelName(*channel)) {
        f.channel = std::move(channel);
    }

    // 17. A distrusted feed cannot force an update on anyone.
    std::optional<StringMap> criticalUpdate;
    if (!distrusted) {
        if (const StringMap* critical = lookup<StringMap>(dictionary, "sparkle:criticalUpdate")) {
            f.hasCriticalInformation = true;
            criticalUpdate = *critical;
        } else if (const StringList* tags = lookup<StringList>(dictionary, "sparkle:tags");
                   tags != nullptr &&
                   std::find(tags->begin(), tags->end(), "sparkle:criticalUpdate") != tags->end()) {
            f.hasCriticalInformation = true;
            criticalUpdate = StringMap{};
        }
    }

    // 18, 19.
    if (stateResolver) {
        f.state = stateResolver->resolveState(
            f.informationalUpdateVersions.get(), f.minimumUpdateVersion, f.minimumSystemVersion,
            f.maximumSystemVersion, f.minimumAutoupdateVersion.get(), criticalUpdate, f.hardwareRequirements);
    } else {
        f.state = resolvedState;
    }
    if (!distrusted) {
        f.infoURL = infoLink;
    }

    // 20, 21.
    if (const auto interval = text(dictionary, "sparkle:phasedRolloutInterval")) {
        f.phasedRolloutInterval = lenientInt64(*interval);
    }
    if (auto shortVersion = text(enclosure, "sparkle:shortVersionString")
                                ? text(enclosure, "sparkle:shortVersionString")
                                : text(dictionary, "sparkle:shortVersionString")) {
        f.displayVersionString = distrusted ? shortenDistrustedVersion(*shortVersion) : *shortVersion;
    } else {
        f.displayVersionString = f.versionString;
    }

    // 22, 23. Release notes, none of them from a distrusted feed.
    if (!distrusted) {
        const StringMap* notesMap = lookup<StringMap>(dictionary, "sparkle:releaseNotesLink");
        const std::optional<std::string> notesLink =
            notesMap != nullptr ? text(notesMap, "content") : text(dictionary, "sparkle:releaseNotesLink");
        if (notesLink) {
            auto url = URL::resolve(*notesLink, relativeTo);
            if (!hasSigningValidationStatus || isWebURL(url)) {
                f.releaseNotesURL = std::move(url);
            }
        } else if (f.itemDescription) {
            const bool plainHttp = hasSigningValidationStatus || notesMap != nullptr;
            if (f.itemDescription->starts_with("https://") ||
                (plainHttp && f.itemDescription->starts_with("http://"))) {
                f.releaseNotesURL = URL::parse(*f.itemDescription);
            }
        }
        std::int64_t notesLength = 0;
        if (notesMap != nullptr) {
            f.releaseNotesSignatures = SUSignatures(text(notesMap, "sparkle:edSignature"), std::nullopt);
            if (const auto length = text(notesMap, "length")) {
                notesLength = lenientInt64(*length);
            }
        }
        f.releaseNotesContentLength = std::max<std::int64_t>(notesLength, 0);

        if (const auto fullNotes = text(dictionary, "sparkle:fullReleaseNotesLink")) {
            auto url = URL::resolve(*fullNotes, relativeTo);
            if (!hasSigningValidationStatus || isWebURL(url)) {
                f.fullReleaseNotesURL = std::move(url);
            }
        }
    }

    // 24, 25.
    if (f.dateString) {
        f.date = parseFeedDate(*f.dateString);
    }
    if (const auto installationType = text(enclosure, "sparkle:installationType")) {
        if (*installationType != "application" && *installationType != "package") {
            throw AppcastItemError(Case::invalidInstallationType,
                                   "Feed item's enclosure has invalid sparkle:installationType value '" +
                                       *installationType + "'.");
        }
        f.installationType = *installationType;
    } else {
        const std::string extension = f.fileURL ? f.fileURL->path_extension() : std::string();
        f.installationType = extension == "pkg" || extension == "mpkg" ? "package" : "application";
    }

    // 26. Deltas: a broken one is left out, a later one for the same version replaces an earlier one.
    if (const MapList* deltaMaps = lookup<MapList>(dictionary, "sparkle:deltas")) {
        auto deltas = std::make_shared<std::map<std::string, SUAppcastItem>>();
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
                SUAppcastItem item(deltaDictionary, relativeTo, std::nullopt, f.state,
                                   signingValidationStatus, hasSigningValidationStatus);
                deltas->insert_or_assign(*from, std::move(item));
            } catch (const AppcastItemError&) {
            }
        }
        if (!deltas->empty()) {
            f.deltaUpdates = std::move(deltas);
        }
    }

    // 27, 28.
    if (const auto size = text(enclosure, "sparkle:deltaFromSparkleExecutableSize")) {
        if (const std::int64_t value = lenientInt64(*size); value >= 1) {
            f.deltaFromSparkleExecutableSize = value;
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
        f.deltaFromSparkleLocales = std::move(set);
    }

    fields_ = std::move(fields);
    // 29.
    if (distrusted) {
        if (isInformationOnlyUpdate()) {
            throw AppcastItemError(
                Case::informationalUpdateRejected,
                "Informational update is rejected because signing validation on feed failed.");
        }
    }
}

const StringMap& SUAppcastItem::rssEnclosure() const {
    static const StringMap none;
    return fields_->rssEnclosure != nullptr ? *fields_->rssEnclosure : none;
}

const std::map<std::string, SUAppcastItem>& SUAppcastItem::deltaUpdates() const {
    static const std::map<std::string, SUAppcastItem> none;
    return fields_->deltaUpdates ? *fields_->deltaUpdates : none;
}

bool SUAppcastItem::operator==(const SUAppcastItem& other) const {
    return propertiesDictionary() == other.propertiesDictionary() &&
           fields_->fileURL.get() == other.fields_->fileURL.get() &&
           fields_->infoURL.get() == other.fields_->infoURL.get() &&
           fields_->releaseNotesURL.get() == other.fields_->releaseNotesURL.get() &&
           fields_->fullReleaseNotesURL.get() == other.fields_->fullReleaseNotesURL.get() &&
           fields_->state == other.fields_->state && deltaUpdates() == other.deltaUpdates() &&
           fields_->signatures.get() == other.fields_->signatures.get() &&
           fields_->releaseNotesSignatures.get() == other.fields_->releaseNotesSignatures.get() &&
           fields_->releaseNotesContentLength == other.fields_->releaseNotesContentLength &&
           fields_->signingValidationStatus == other.fields_->signingValidationStatus;
}

bool SUAppcastItem::isCriticalUpdate() const {
    return fields_->state ? fields_->state->criticalUpdate() : fields_->hasCriticalInformation;
}

bool SUAppcastItem::minimumOperatingSystemVersionIsOK() const {
    return fields_->state ? fields_->state->minimumOperatingSystemVersionIsOK() : true;
}

bool SUAppcastItem::maximumOperatingSystemVersionIsOK() const {
    return fields_->state ? fields_->state->maximumOperatingSystemVersionIsOK() : true;
}

bool SUAppcastItem::arm64HardwareRequirementIsOK() const {
    return fields_->state ? fields_->state->arm64HardwareRequirementIsOK() : true;
}

bool SUAppcastItem::isMajorUpgrade() const {
    return fields_->state ? fields_->state->majorUpgrade() : false;
}

bool SUAppcastItem::isMacOsUpdate() const {
    return !fields_->osString || *fields_->osString == "macos";
}

bool SUAppcastItem::isDeltaUpdate() const {
    return rssEnclosure().contains("sparkle:deltaFrom");
}

bool SUAppcastItem::minimumUpdateVersionIsOK() const {
    return fields_->state ? fields_->state->minimumUpdateVersionIsOK() : true;
}

bool SUAppcastItem::isInformationOnlyUpdate() const {
    return fields_->state
               ? fields_->state->informationalUpdate()
               : fields_->informationalUpdateVersions && fields_->informationalUpdateVersions->empty();
}

SUAppcastItem SUAppcastItem::empty() {
    static const SUAppcastItem instance = [] {
        auto fields = std::make_shared<Fields>();
        fields->informationalUpdateVersions = StringSet{};
        return SUAppcastItem(std::move(fields));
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
